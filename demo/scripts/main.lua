-- The demo's first script, loaded from res/update.ccz: brings the game up to date from the
-- update server, then loads the game's own scripts and starts them.
local app = require("demo.app")
local updater = require("demo.updater")

app.start()
updater.run(function(patched)
  -- res/game.ccz of a patch directory wins over the one in the app package.
  local game = require("game")
  game.start(app.say, patched)
end)
