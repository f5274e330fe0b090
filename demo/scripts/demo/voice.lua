-- The demo's voice message: records the microphone for three seconds, encodes it, posts it
-- with two fields to the voice server and plays back the copy the server keeps. Ends by
-- itself when the server does not answer.
local M = {}

local say = function(fmt, ...) print(string.format("[voice] " .. fmt, ...)) end

function M.run(app)
  local finish = app.guard("voice", 20, say, "no answer from the voice server; the round trip stops here")

  local recorder = valdor.CVoiceRecorder:create()
  recorder:retain()
  local replayer = valdor.CVoiceReplayer:create()
  replayer:retain()

  local function onReply(e)
    say("the voice server keeps it at %s", e.data)
    replayer:play(e.data, "demo/reply.mp3", 3,
      function() finish("voice message done") end,
      function() say("playing the voice message from the server") end)
  end
  local function onEncoded()
    say("encoded; uploading")
    recorder:setPostField("player", "demo")
    recorder:setPostField("channel", "world")
    recorder:upload(onReply)
  end
  local function onStop(e)
    say("recorded %d s", e.data)
    say("encoding to %s", recorder:encode("demo/phrase.mp3", onEncoded))
  end
  recorder:record("demo/phrase.raw", onStop, function(e) say("microphone level %d", e.data) end, 3)
end

return M
