// The microphone of the desktop host: "records" the sound file the host was given with
// --mic (any rate and channel count, resampled to 8 kHz), or silence without one. It
// captures in real time on a thread of its own into the raw file, 8000 Hz 16-bit
// little-endian with two interleaved channels, left = right, and keeps going until stop()
// (past the file's end it captures silence). Only after stop() has closed the file does
// getTerminal() answer 1. The native recorder calls the static methods on the main thread.
package com.valdor.game;

import java.io.BufferedInputStream;
import java.io.File;
import java.io.FileInputStream;
import java.io.FileOutputStream;
import java.io.IOException;
import java.io.InputStream;
import java.io.OutputStream;
import javax.sound.sampled.AudioFormat;
import javax.sound.sampled.AudioInputStream;
import javax.sound.sampled.AudioSystem;

public final class ValdorAudioRecord {
    public static final int RATE = 8000;
    private static final int CHUNK = 160;         // 20 ms per write
    private static final int LEVEL_WINDOW = 800;  // the last 100 ms

    private static volatile String microphoneFile = null;

    private final short[] recent = new short[LEVEL_WINDOW];  // guarded by this
    private int recentAt = 0;
    private Thread capture = null;
    private volatile boolean stopAsked = false;
    private volatile long stoppedAt = 0;  // System.nanoTime() of stop(), once stopAsked
    private volatile boolean terminal = false;

    private ValdorAudioRecord() {}

    // The file the microphone hears from now on; null for silence.
    public static void useMicrophoneFile(String path) {
        microphoneFile = path;
    }

    public static ValdorAudioRecord create() {
        return new ValdorAudioRecord();
    }

    // Begins capturing into `path`; 0 when capture started, -1 when the file cannot be
    // created or this recorder has already started.
    public static int start(ValdorAudioRecord recorder, String path) {
        return recorder == null ? -1 : recorder.begin(path);
    }

    public static int stop(ValdorAudioRecord recorder) {
        if (recorder == null) return -1;
        if (!recorder.stopAsked) {
            recorder.stoppedAt = System.nanoTime();
            recorder.stopAsked = true;
        }
        synchronized (recorder) {
            if (recorder.capture == null) recorder.terminal = true;
        }
        return 0;
    }

    // The input level of the last 100 ms: 0 (silence, or -60 dBFS and below) to 100
    // (full scale), linear in decibels.
    public static int getVoice(ValdorAudioRecord recorder) {
        return recorder == null ? 0 : recorder.level();
    }

    public static int getTerminal(ValdorAudioRecord recorder) {
        return recorder != null && recorder.terminal ? 1 : 0;
    }

    // Stops a capture still running and waits for it; 0.
    public static int delete(ValdorAudioRecord recorder) {
        if (recorder == null) return -1;
        stop(recorder);
        Thread thread;
        synchronized (recorder) {
            thread = recorder.capture;
        }
        if (thread != null) {
            try {
                thread.join();
            } catch (InterruptedException e) {
                Thread.currentThread().interrupt();
            }
        }
        return 0;
    }

    private synchronized int begin(String path) {
        if (capture != null || path == null) return -1;
        final OutputStream out;
        try {
            out = new FileOutputStream(path);
        } catch (IOException e) {
            System.err.println("ValdorAudioRecord: can not create " + path + ": " + e.getMessage());
            return -1;
        }
        final short[] source = loadSource(microphoneFile);
        // The clock starts here, not when the thread first runs, so a late thread loses nothing.
        final long started = System.nanoTime();
        capture = new Thread(() -> run(out, source, started), "ValdorAudioRecord");
        capture.setDaemon(true);
        capture.start();
        return 0;
    }

    // Writes what is due by the clock, 20 ms at a time. A capture thread that starts late or is
    // held up (a busy machine) catches up, and after stop() it still writes everything heard up to
    // that moment, as a device's recorder hands over its buffer before it ends.
    private void run(OutputStream out, short[] source, long started) {
        long written = 0;
        byte[] bytes = new byte[CHUNK * 4];
        try {
            while (true) {
                final boolean last = stopAsked;
                long due = ((last ? stoppedAt : System.nanoTime()) - started) * RATE / 1_000_000_000L;
                while (written + CHUNK <= due) {
                    for (int i = 0; i < CHUNK; ++i) {
                        long at = written + i;
                        short s = at < source.length ? source[(int) at] : 0;
                        bytes[i * 4] = bytes[i * 4 + 2] = (byte) s;
                        bytes[i * 4 + 1] = bytes[i * 4 + 3] = (byte) (s >> 8);
                        remember(s);
                    }
                    out.write(bytes);
                    written += CHUNK;
                }
                out.flush();
                if (last) break;
                Thread.sleep(5);
            }
        } catch (IOException e) {
            System.err.println("ValdorAudioRecord: write failed: " + e.getMessage());
        } catch (InterruptedException e) {
            Thread.currentThread().interrupt();
        } finally {
            try {
                out.close();
            } catch (IOException e) {
                System.err.println("ValdorAudioRecord: close failed: " + e.getMessage());
            }
            terminal = true;
        }
    }

    private synchronized void remember(short s) {
        recent[recentAt] = s;
        recentAt = (recentAt + 1) % LEVEL_WINDOW;
    }

    private synchronized int level() {
        double sum = 0;
        for (short s : recent) sum += (double) s * s;
        double rms = Math.sqrt(sum / LEVEL_WINDOW) / 32768.0;
        if (rms <= 0) return 0;
        double db = 20 * Math.log10(rms);
        return (int) Math.max(0, Math.min(100, Math.round((db + 60) * 100 / 60)));
    }

    // The file's sound as 8 kHz mono; empty (silence) when there is none or it can not be read.
    private static short[] loadSource(String path) {
        if (path == null) return new short[0];
        try (AudioInputStream raw = AudioSystem.getAudioInputStream(new BufferedInputStream(new FileInputStream(new File(path))))) {
            AudioFormat in = raw.getFormat();
            int channels = Math.max(1, in.getChannels());
            AudioFormat pcm = new AudioFormat(AudioFormat.Encoding.PCM_SIGNED, in.getSampleRate(), 16, channels,
                                              channels * 2, in.getSampleRate(), false);
            try (AudioInputStream stream = AudioSystem.getAudioInputStream(pcm, raw)) {
                byte[] all = readAll(stream);
                int frames = all.length / (channels * 2);
                double[] mono = new double[frames];
                for (int f = 0; f < frames; ++f) {
                    double sum = 0;
                    for (int c = 0; c < channels; ++c) {
                        int at = (f * channels + c) * 2;
                        sum += (short) ((all[at] & 0xff) | (all[at + 1] << 8));
                    }
                    mono[f] = sum / channels;
                }
                return resample(mono, in.getSampleRate());
            }
        } catch (Exception e) {
            System.err.println("ValdorAudioRecord: can not read " + path + ": " + e.getMessage());
            return new short[0];
        }
    }

    private static byte[] readAll(InputStream stream) throws IOException {
        return stream.readAllBytes();
    }

    // Linear interpolation to 8 kHz.
    private static short[] resample(double[] mono, float rate) {
        if (mono.length == 0) return new short[0];
        double step = rate / RATE;
        int n = (int) Math.floor((mono.length - 1) / step) + 1;
        short[] out = new short[n];
        for (int i = 0; i < n; ++i) {
            double at = i * step;
            int a = (int) at;
            int b = Math.min(a + 1, mono.length - 1);
            double v = mono[a] + (mono[b] - mono[a]) * (at - a);
            out[i] = (short) Math.max(-32768, Math.min(32767, Math.round(v)));
        }
        return out;
    }
}
