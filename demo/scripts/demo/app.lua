-- The demo application object: the host's lifecycle reaches it as app:enterBackground()
-- and app:enterForeground().
local M = {}

local config = valdor.CGameConfig:getInstance()
local director = engine.Director:getInstance()
local files = engine.FileUtils:getInstance()
local settings = engine.UserDefault:getInstance()

local function say(fmt, ...)
  print(string.format("[demo] " .. fmt, ...))
end

function M:enterBackground()
  say("went to the background at frame %d", director:getTotalFrames())
end

function M:enterForeground()
  say("came back at frame %d", director:getTotalFrames())
end

function M.start()
  app = M
  say("%s starts; frame period %.4f s", config:GetString("game_title", "valdor"), director:getAnimationInterval())
  say("writable directory: %s", config:GetString("storagePath"))
  say("update server: %s", config:GetString("update_url", "(none)"))
  say("scripts are %s", config:GetString("XXTEA_PREFIX") and "signed and encrypted" or "plain")

  local launches = settings:getIntegerForKey("demo_launches", 0) + 1
  settings:setIntegerForKey("demo_launches", launches)
  settings:flush()
  say("launch number %d (kept in the user settings)", launches)

  local dir = config:GetString("storagePath") .. "demo"
  say("PathManager.CreateDirectory(%q) -> %s", dir, tostring(valdor.PathManager:CreateDirectory(dir)))

  local scene = engine.Scene:create()
  director:runWithScene(scene)
  local hero = engine.Node:create()
  scene:addChild(hero)
  local x = 0
  hero:scheduleUpdate(function(dt)
    x = x + 60 * dt
    hero:setPosition(x, 0)
  end)

  local seconds = 0
  local scheduler = director:getScheduler()
  scheduler:scheduleScriptFunc(function(dt)
    seconds = seconds + 1
    say("second %d: hero at x=%.0f, %d frames drawn", seconds, hero:getPositionX(), director:getTotalFrames())
    if seconds == 3 then
      say("done")
      os.exit(0)
    end
  end, 1.0, false)
end

return M
