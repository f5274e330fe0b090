-- The demo's first script, loaded from res/update.ccz: logs the player in through the
-- publisher's SDK, brings the game up to date from the update server, then loads the
-- game's own scripts and starts them.
local app = require("demo.app")
local login = require("demo.login")
local updater = require("demo.updater")
local voice = require("demo.voice")
local chat = require("demo.chat")

app.start()
voice.run(app)
login.run(app.say, function(player)
  if not player then
    app.say("no player, so the game does not start")
    os.exit(1)
  end
  chat.run(app, player:lower())
  updater.run(function(patched)
    -- res/game.ccz of a patch directory wins over the one in the app package.
    local game = require("game")
    game.start(app.say, patched)
  end)
end)
