-- The demo's second player, "scout", on a host of its own: enters the world room, says it
-- is there, and answers the first greeting with a text and a voice message spoken into its
-- microphone (--mic). Ends once the voice message is sent.
local NAME = "scout"
local WORLD = 1
local chat = valdor.ChatGotye:getInstance()
local scheduler = engine.Director:getInstance():getScheduler()
local say = function(fmt, ...) print(string.format("[scout] " .. fmt, ...)) end

local function after(seconds, fn)
  local id
  id = scheduler:scheduleScriptFunc(function()
    scheduler:unscheduleScriptEntry(id)
    fn()
  end, seconds, false)
end

local answered = false
chat:setLoginListener(function(code)
  if code ~= 0 then
    say("login failed (status %d)", code)
    os.exit(1)
  end
  chat:enterWorldRoom(WORLD)
end)
chat:setEnterRoomListener(function(code, room)
  say("in the world room %d (status %d)", room, code)
  chat:sendTextMessageToWorld("scout is here", "")
end)
chat:setOnReceiveMesgListener(function(kind, text, date, sender, extra)
  say("%s says %q", sender, text)
  if answered or sender == NAME or kind ~= 0 then return end
  answered = true
  chat:sendTextMessageToWorld("on my way", '{"from":"scout"}')
  chat:startAudioMessageToWorld('{"from":"scout"}')
end)
chat:setOnStartTalkListener(function(code)
  say("talking (status %d)", code)
  -- The microphone hears the phrase, which lasts about three seconds.
  after(4, function() chat:stopTalk() end)
end)
chat:setOnSendMesgListener(function(code, kind, text)
  say("sent %s (status %d)", kind == 2 and "a voice message" or string.format("%q", text), code)
  if kind == 2 then os.exit(code == 0 and 0 or 1) end
end)
chat:login(NAME)
