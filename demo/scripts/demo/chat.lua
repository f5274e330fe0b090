-- The demo's chat: logs the player in to the chat server under the publisher's user name,
-- enters the world room, greets whoever is there and plays the voice message that comes
-- back. Without a chat server (no --chat) it says so and steps aside.
local M = {}

local WORLD = 1
local say = function(fmt, ...) print(string.format("[chat] " .. fmt, ...)) end

function M.run(app, name)
  local chat = valdor.ChatGotye:getInstance()
  local finish = app.guard("chat", 30, say, "nobody answered in the world room; chat stops here")

  -- Whoever enters the room second greets first, so the greeting goes out again when
  -- someone else speaks before anyone has answered it.
  local answered = false
  local function greet()
    chat:sendTextMessageToWorld("anyone at the north gate?", '{"from":"' .. name .. '"}')
  end
  chat:setLoginListener(function(code)
    if code ~= 0 then return finish(string.format("no chat (status %d)", code)) end
    say("logged in as %s", name)
    chat:enterWorldRoom(WORLD)
  end)
  chat:setEnterRoomListener(function(code, room)
    if code ~= 0 then return finish(string.format("can not enter room %d (status %d)", room, code)) end
    say("in the world room %d", room)
    greet()
  end)
  chat:setOnSendMesgListener(function(code, kind, text)
    say("sent %q (status %d)", text, code)
  end)
  chat:setOnReceiveMesgListener(function(kind, text, date, sender, extra, index, voice)
    if kind == 2 then
      say("voice message from %s, %d ms (extra %s); playing it", sender, voice, extra)
      chat:playAudio(index)
      return
    end
    say("%s says %q (extra %s)", sender, text, extra)
    if not answered and sender ~= name then
      if extra == "" then greet() else answered = true end
    end
  end)
  chat:setOnPlayStopListener(function() finish("voice message played") end)
  chat:login(name)
end

return M
