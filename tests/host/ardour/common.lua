-- Shared by the session scripts: where the session is, and finding ZD-9 on its track.
zd9 = {}
zd9.dir = assert(os.getenv("ZD9_SESSION_DIR"), "ZD9_SESSION_DIR is not set")
zd9.name = assert(os.getenv("ZD9_SESSION_NAME"), "ZD9_SESSION_NAME is not set")

function zd9.fail(message)
  print("FAIL: " .. message)
  os.exit(1)
end

-- The plug-in insert on the track, checked to be the real VST3: a plug-in Ardour cannot resolve
-- is silently replaced by a pass-through stub that still has the name.
function zd9.insert(track)
  for i = 0, 8 do
    local proc = track:nth_plugin(i)
    if proc:isnil() then break end
    local insert = proc:to_insert()
    if not insert:isnil() and insert:plugin(0):name() == "ZD-9" then
      local info = insert:plugin(0):get_info()
      if info.type ~= ARDOUR.PluginType.VST3 then zd9.fail("ZD-9 on the track is not the VST3") end
      if insert:plugin(0):parameter_count() ~= 29 then zd9.fail("ZD-9 shows " .. insert:plugin(0):parameter_count() .. " parameters, not 29") end
      return proc
    end
  end
  zd9.fail("no live ZD-9 on the track")
end

function zd9.parameter_index(proc, label)
  local plug = proc:to_insert():plugin(0)
  for i = 0, plug:parameter_count() - 1 do
    if plug:parameter_label(i) == label then return i end
  end
  zd9.fail("ZD-9 has no parameter \"" .. label .. "\"")
end

function zd9.get(proc, label)
  -- Returns the value, then the reference arguments (`ok`) as a table.
  local value, refs = ARDOUR.LuaAPI.get_processor_param(proc, zd9.parameter_index(proc, label), false)
  if not refs[3] then zd9.fail("the host could not read \"" .. label .. "\"") end
  return value
end

function zd9.set(proc, label, value)
  if not ARDOUR.LuaAPI.set_processor_param(proc, zd9.parameter_index(proc, label), value) then
    zd9.fail("the host could not set \"" .. label .. "\"")
  end
end

function zd9.track()
  local track = Session:route_by_name("Dialogue")
  if track:isnil() then zd9.fail("the session has no track \"Dialogue\"") end
  return track
end

function zd9.save()
  Session:save_state("", false, false, false, false, false)
end
