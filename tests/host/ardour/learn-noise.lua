-- Learns the noise in the host: "Learn" is switched on through the host's parameter and the
-- session plays from its start (a noise-only lead-in) until ZD-9 lowers "Learn" at the end of its
-- pass; then the session, with the learnt profile in the plug-in's state, is saved.
dofile(os.getenv("ZD9_LUA_DIR") .. "/common.lua")

AudioEngine:set_backend("None (Dummy)", "", "")
if not load_session(zd9.dir, zd9.name) then zd9.fail("Ardour could not load the session") end
local proc = zd9.insert(zd9.track())

zd9.set(proc, "Learn", 1)
Session:request_locate(0, false, ARDOUR.LocateTransportDisposition.MustStop, ARDOUR.TransportRequestSource.TRS_UI)
ARDOUR.LuaAPI.usleep(200000)
Session:request_roll(ARDOUR.TransportRequestSource.TRS_UI)

local waited = 0
repeat
  ARDOUR.LuaAPI.usleep(250000)
  waited = waited + 0.25
until zd9.get(proc, "Learn") < 0.5 or waited > 30

Session:request_stop(false, false, ARDOUR.TransportRequestSource.TRS_UI)
ARDOUR.LuaAPI.usleep(500000)
if zd9.get(proc, "Learn") >= 0.5 then zd9.fail("the learn pass did not end within 30 s of playback") end
print(string.format("learnt: the pass ended after %.2f s of playback", waited))
zd9.save()
close_session()
