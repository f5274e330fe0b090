// The app's main-thread queue, as the desktop host runs it: what Android's main looper does
// for Java code that must answer "later, on the main thread". Any thread may post; the host
// drains the queue once per frame on its main thread, and only after wake() told it that
// something is waiting.
package com.valdor.game;

import java.util.ArrayDeque;
import java.util.concurrent.Executors;
import java.util.concurrent.ScheduledExecutorService;
import java.util.concurrent.TimeUnit;

public final class MainThread {
    private static final ArrayDeque<Runnable> queue = new ArrayDeque<>();  // guarded by itself
    // Delayed posts wait here, then join the queue; a daemon, so it never holds the VM up.
    private static final ScheduledExecutorService timer = Executors.newSingleThreadScheduledExecutor(r -> {
        Thread t = new Thread(r, "main-thread-timer");
        t.setDaemon(true);
        return t;
    });
    private static boolean noDrainerLogged = false;  // guarded by queue
    private static int drains = 0;  // guarded by queue

    private MainThread() {}

    public static void post(Runnable task) {
        synchronized (queue) {
            queue.add(task);
        }
        try {
            wake();
        } catch (UnsatisfiedLinkError e) {
            synchronized (queue) {
                if (!noDrainerLogged) PlatformLog.e("MainThread", "no host drains the main-thread queue");
                noDrainerLogged = true;
            }
        }
    }

    public static void postDelayed(Runnable task, long delayMillis) {
        if (delayMillis <= 0) {
            post(task);
            return;
        }
        timer.schedule(() -> post(task), delayMillis, TimeUnit.MILLISECONDS);
    }

    // Runs what was queued before this call; tasks posted while it runs wait for the next
    // drain. A failing task is logged and the others still run. Main thread (the host).
    public static int drain() {
        ArrayDeque<Runnable> batch;
        synchronized (queue) {
            ++drains;
            if (queue.isEmpty()) return 0;
            batch = new ArrayDeque<>(queue);
            queue.clear();
        }
        for (Runnable task : batch) {
            try {
                task.run();
            } catch (Throwable t) {
                PlatformLog.e("MainThread", "a main-thread task failed: " + t);
            }
        }
        return batch.size();
    }

    // For tests: how often the host has drained the queue.
    public static int drains() {
        synchronized (queue) {
            return drains;
        }
    }

    // Tells the host that the queue has work; registered by the host that drains it.
    private static native void wake();
}
