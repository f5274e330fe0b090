-- The demo game, from res/game.ccz: a drummer whose skeleton is loaded off the main thread,
-- a "Music" event that plays its drum, a battle copy on a script-driven clock, a crowd of
-- the project's generated skeletons, a loading bar, a screen shake and a request to the
-- update server. Ends the run after the drummer's
-- third loop.
local M = {}

M.version = require("game_version")

function M.start(say, patched)
  local director = engine.Director:getInstance()
  local scene = director:getRunningScene()
  say("game scripts: %s%s", M.version, patched and " (just patched)" or "")

  local bar = engine.ProgressTimer:create()
  bar:setPosition(20, 296)
  bar:setBarSize(440, 6)
  scene:addChild(bar)
  bar:runAction(valdor.LoadingBarFromTo:create(1.0, 0, 100))

  local cache = valdor.SkeletonCache:getInstance()
  cache:addSkeletonFileInfoAsync("hero.ske", function(key)
    say("skeleton %s loaded off the main thread; loading bar at %d%%", key, bar:getPercentage())
    local hero = valdor.CAnimation:create("hero.ske", "drum", true)
    scene:addChild(hero)
    hero:setPosition(160, 40)
    hero:setEventListener(function(track, e)
      if e.data.name == "beat" then
        say("beat %d: arm at (%d, %d)", e.intValue, hero:GetBoneWorldPosX("arm"), hero:GetBoneWorldPosY("arm"))
      else
        say("event %s plays sound/monsters/%s", e.data.name, e.stringValue)
      end
    end)
    hero:setCompleteListener(function(track, loops)
      say("drum loop %d done", loops)
      if loops == 3 then
        say("done")
        app.finish("game")
      end
    end)

    local fighter = valdor.CAnimationInGame:createUnAutoUpdate("hero.ske", 0)
    fighter:setPosition(320, 40)
    scene:addChild(fighter)
    fighter:playAnimation("drum", false, 0)
    fighter:update(0.5)
    say("battle copy at t=0.5: cube point (%d, %d)", fighter:GetCubePointX(), fighter:GetCubePointY())
  end)

  -- The crowd behind the drummer: the project's own skeletons, loaded on the main thread.
  local crowd = {
    {"generated-hero.ske", "walk", nil, 50, 150},
    {"goblin.ske", "walk", "green", 150, 150},
    {"goblin.ske", "hurt", "red", 240, 150},
    {"lizard.ske", "walk", nil, 395, 160},
  }
  for _, who in ipairs(crowd) do
    local file, animation, skin, x, y = who[1], who[2], who[3], who[4], who[5]
    local node = valdor.CAnimation:create(file, animation, true)
    if skin then node:setSkin(skin) end
    node:setPosition(x, y)
    node:setScale(0.55)
    scene:addChild(node)
  end
  say("the crowd: %d of the project's own skeletons", #crowd)

  scene:runAction(valdor.ShockMapAction:create(0.5, 7))

  local url = valdor.CGameConfig:getInstance():GetString("update_url")
  if url then
    local request = valdor.CNetRequest:createWithUrl(function(e)
      say("request to the update server %s (status %d)", e.name, e.request:getResponseCode())
    end, url, valdor.kCNetRequestMethodGET)
    request:onRequest()
  end
end

return M
