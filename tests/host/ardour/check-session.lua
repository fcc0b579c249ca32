-- Reopens the saved session and prints what the host restored: the plug-in must be live, report its
-- latency, and have its settings as they were saved.
dofile(os.getenv("ZD9_LUA_DIR") .. "/common.lua")

AudioEngine:set_backend("None (Dummy)", "", "")
if not load_session(zd9.dir, zd9.name) then zd9.fail("Ardour could not load the session") end
local proc = zd9.insert(zd9.track())

local expected = { ["Noise Enabled"] = 1, ["Learn"] = 0, ["Output Gain"] = tonumber(os.getenv("ZD9_OUTPUT_GAIN")) }
for label, value in pairs(expected) do
  local restored = zd9.get(proc, label)
  if math.abs(restored - value) > 1e-4 then
    zd9.fail(string.format("\"%s\" came back as %g after reopening, saved as %g", label, restored, value))
  end
end
if proc:signal_latency() ~= 2560 then
  zd9.fail(string.format("Ardour sees a latency of %d samples, not 2560", proc:signal_latency()))
end
print(string.format("reopened: ZD-9 live, Noise Enabled %g, Learn %g, Output Gain %g, latency %d",
  zd9.get(proc, "Noise Enabled"), zd9.get(proc, "Learn"), zd9.get(proc, "Output Gain"), proc:signal_latency()))
close_session()
