-- The demo's first script, loaded from res/update.ccz: shows the script layer at work and
-- ends the run after a few seconds of frames.
local app = require("demo.app")
app.start()
