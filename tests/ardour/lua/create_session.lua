-- New session: a MIDI track with the note generator, Lyrant and Lyrant_FX,
-- test values set, saved, then exported.
AudioEngine:set_backend ("None (Dummy)", "", "")
local session = create_session (os.getenv ("LYRANT_SESSION_DIR"), os.getenv ("LYRANT_SESSION_NAME"), 48000)
assert (session, "session not created")

local instrument = ARDOUR.LuaAPI.new_plugin_info ("Lyrant", ARDOUR.PluginType.LXVST)
assert (not instrument:isnil (), "Ardour does not list Lyrant")
local tracks = session:new_midi_track (ARDOUR.ChanCount (ARDOUR.DataType ("midi"), 1),
	ARDOUR.ChanCount (ARDOUR.DataType ("audio"), 2), true, instrument, nil, nil, 1, "Lyrant",
	ARDOUR.PresentationInfo.max_order, ARDOUR.TrackMode.Normal, true)
local track = tracks:front ()

local notes = ARDOUR.LuaAPI.new_luaproc (session, "Lyrant Test Notes")
assert (not notes:isnil (), "note generator not found")
assert (track:add_processor_by_index (notes, 0, nil, true) == 0)
local effect = ARDOUR.LuaAPI.new_plugin (session, "Lyrant_FX", ARDOUR.PluginType.LXVST, "")
assert (not effect:isnil (), "Ardour does not list Lyrant_FX")
assert (track:add_processor_by_index (effect, 2, nil, true) == 0)

for i = 0, 2 do
	local proc = track:nth_plugin (i)
	for param, value in pairs (test_values[proc:display_name ()] or {}) do
		assert (ARDOUR.LuaAPI.set_processor_param (proc, parameter_index (proc, param), value))
	end
end
list_plugins (track)

session:save_state ("", false, false, false, false, false)
print ("saved")
export (session, os.getenv ("LYRANT_EXPORT_DIR"))
close_session ()
print ("closed")
quit ()
