-- Runs the hot update with a progress bar on the terminal, then joins the game: after
-- "Complete", or at once when the update server cannot be reached.
local M = {}

local say = function(fmt, ...) print(string.format("[update] " .. fmt, ...)) end

-- Codes that end a run; every other code is a step report.
local failures = {
  [1] = "the update server did not answer",
  [2] = "the version file is broken",
  [5] = "a package could not be downloaded",
  [6] = "a package could not be installed (it is fetched again)",
  [7] = "this app is too old to patch: install the new build",
}

local function bar(done, total)
  local width = 30
  local filled = total > 0 and math.floor(width * done / total) or width
  return "[" .. string.rep("#", filled) .. string.rep(".", width - filled) .. "]"
end

function M.run(join)
  local config = valdor.CGameConfig:getInstance()
  local base = config:GetString("update_base", "")
  local engine_ = valdor.UpdateEngine:create(base)
  if not engine_ then
    say("no revision.ccz in the app package: playing what is installed")
    join(false)
    return
  end
  engine_:retain()
  local total, files, joined = 0, 0, false
  local function finish(patched)
    if joined then return end
    joined = true
    engine_:OnJoin()
    engine_:release()
    join(patched)
  end
  engine_:RegLuaListener("Error", function(e)
    local why = failures[e.intValue]
    if why then
      say("stopped (%d): %s", e.intValue, why)
      if e.intValue ~= 6 then finish(false) end
    end
  end)
  engine_:RegLuaListener("Start", function(e)
    total, files = e.BytesTotal, e.FileTotal
    say("%d package(s), %d bytes to fetch", files, total)
  end)
  engine_:RegLuaListener("Download", function(e) say("downloading %s", e.data) end)
  engine_:RegLuaListener("Progress", function(e)
    say("%s %d bytes of the package", bar(e.loaded, math.max(e.loaded, 1)), e.loaded)
  end)
  engine_:RegLuaListener("Uncompress", function(e) say("installing %s", e.data) end)
  engine_:RegLuaListener("Installed", function(e)
    say("%s %d of %d bytes installed", bar(e.bytesLoaded, total), e.bytesLoaded, total)
  end)
  engine_:RegLuaListener("Complete", function()
    say("up to date")
    finish(files > 0)
  end)
  say("checking %s", config:GetString("update_url", "(no update_url)"))
  engine_:update()
end

return M
