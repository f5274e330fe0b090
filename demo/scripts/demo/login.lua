-- Logs the player in through the publisher's SDK before the game plays. The SDK answers
-- on a later frame with the user record or a failure; without an SDK (a run without the
-- Java part) nothing answers, and after a few seconds the demo plays as a guest.
local M = {}

-- How long to wait for an answer: game time and wall time both (the SDK answers by the
-- wall clock, and with the host's --fast frames run faster than that).
local WAIT = 3

-- A text member of the user record, which arrives as JSON nested in the event's JSON.
local function field(data, name)
  return data:match('\\"' .. name .. '\\":\\"(.-)\\"') or "?"
end

-- done(name): the player's name, "guest" without an SDK, or nil when the login failed.
function M.run(say, done)
  local router = valdor.OrvelMessage:create()
  local scheduler = engine.Director:getInstance():getScheduler()
  local waited, started, entry, finished = 0, os.time(), nil, false
  local function finish(name)
    if finished then return end
    finished = true
    scheduler:unscheduleScriptEntry(entry)
    done(name)
  end
  router:RegLuaListener("ORVEL_S2C_LOGIN", function(e)
    local result = tonumber(e.data:match('"result":(%d+)'))
    if result == 0 then
      say("logged in as %s (user %s, channel %s)", field(e.data, "userName"), field(e.data, "userId"),
          field(e.data, "channelLabel"))
      finish(field(e.data, "userName"))
    elseif result == 1 then
      say("login failed: the publisher's SDK said no")
      finish(nil)
    else
      say("logged out by the publisher's SDK")
    end
  end)
  entry = scheduler:scheduleScriptFunc(function(dt)
    waited = waited + dt
    if waited >= WAIT and os.difftime(os.time(), started) >= WAIT then
      say("no answer from the publisher's SDK: playing as a guest")
      finish("guest")
    end
  end, 0, false)
  say("logging in through the publisher's SDK")
  router:dispatchEvent("ORVEL_SET_USER_LS")
  router:dispatchEvent("ORVEL_C2S_LOGIN", "")
  M.router = router
end

return M
