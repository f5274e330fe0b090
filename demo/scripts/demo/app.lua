-- The demo application object: the host's lifecycle reaches it as app:enterBackground()
-- and app:enterForeground(). It also owns the one scene and the terminal output.
local M = {}

local config = valdor.CGameConfig:getInstance()
local director = engine.Director:getInstance()
local settings = engine.UserDefault:getInstance()

function M.say(fmt, ...)
  print(string.format("[demo] " .. fmt, ...))
end
local say = M.say

function M:enterBackground()
  say("went to the background at frame %d", director:getTotalFrames())
end

function M:enterForeground()
  say("came back at frame %d", director:getTotalFrames())
end

-- The run ends when every part that asked for it to wait has finished.
local pending = {game = true}
function M.waitFor(part)
  pending[part] = true
end
function M.finish(part)
  pending[part] = nil
  if next(pending) == nil then os.exit(0) end
end

-- Makes `part` wait, and returns the function that ends it with a last line for `say`;
-- after `seconds` it ends by itself with `timeout`. Later calls do nothing.
function M.guard(part, seconds, say, timeout)
  local scheduler = director:getScheduler()
  local watchdog
  local function finish(text)
    if not watchdog then return end
    scheduler:unscheduleScriptEntry(watchdog)
    watchdog = nil
    say("%s", text)
    M.finish(part)
  end
  M.waitFor(part)
  watchdog = scheduler:scheduleScriptFunc(function() finish(timeout) end, seconds, false)
  return finish
end

function M.start()
  app = M
  say("%s starts; frame period %.4f s", config:GetString("game_title", "valdor"), director:getAnimationInterval())
  say("writable directory: %s", config:GetString("storagePath"))
  say("scripts are %s", config:GetString("XXTEA_PREFIX") and "signed and encrypted" or "plain")

  local launches = settings:getIntegerForKey("demo_launches", 0) + 1
  settings:setIntegerForKey("demo_launches", launches)
  settings:flush()
  say("launch number %d (kept in the user settings)", launches)

  local dir = config:GetString("storagePath") .. "demo"
  say("PathManager.CreateDirectory(%q) -> %s", dir, tostring(valdor.PathManager:CreateDirectory(dir)))

  M.scene = engine.Scene:create()
  director:runWithScene(M.scene)
end

return M
