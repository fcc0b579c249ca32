-- A new session with one stereo track and ZD-9 as its first insert, set up through the host's
-- parameters: noise reduction on and an output gain a saved session must bring back.
dofile(os.getenv("ZD9_LUA_DIR") .. "/common.lua")

AudioEngine:set_backend("None (Dummy)", "", "")
if not create_session(zd9.dir, zd9.name, 48000) then zd9.fail("Ardour could not create the session") end
Session:cfg():set_use_region_fades(false)

local tracks = Session:new_audio_track(2, 2, nil, 1, "Dialogue", ARDOUR.PresentationInfo.max_order, ARDOUR.TrackMode.Normal, true)
local proc = ARDOUR.LuaAPI.new_plugin(Session, "ZD-9", ARDOUR.PluginType.VST3, "")
if proc:isnil() then zd9.fail("Ardour does not know the ZD-9 VST3 (was the bundle scanned?)") end
tracks:front():add_processor_by_index(proc, 0, nil, true)

proc = zd9.insert(zd9.track())
zd9.set(proc, "Noise Enabled", 1)
zd9.set(proc, "Output Gain", tonumber(os.getenv("ZD9_OUTPUT_GAIN")))
print(string.format("created: Noise Enabled %g, Output Gain %g", zd9.get(proc, "Noise Enabled"), zd9.get(proc, "Output Gain")))
zd9.save()
close_session()
