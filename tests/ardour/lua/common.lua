-- Shared by the session scripts (prepended by the driver).

-- Non-default values (0..1) set on each plug-in, by parameter name: a session
-- that does not restore them sounds at another pitch or level.
test_values = {
	["Lyrant"] = { OutputVolume = 0.6, MasterTuning = 0.8, ChorusOn = 0.0 },
	["Lyrant_FX"] = { InputGain = 0.6, ChorusOn = 0.0 },
}
export_preset = "9a4e2b71-0c3d-4f5e-8a6b-1d2c3e4f5a60"
export_seconds = 3

function parameter_index (proc, name)
	local plugin = proc:to_insert ():plugin (0)
	for i = 0, plugin:parameter_count () - 1 do
		if plugin:parameter_label (i) == name then return i end
	end
	error ("no parameter " .. name .. " on " .. proc:display_name ())
end

-- Prints the track's processors and the test values as the plug-ins hold them.
function list_plugins (track)
	for i = 0, 15 do
		local proc = track:nth_plugin (i)
		if proc:isnil () then break end
		local name = proc:display_name ()
		print ("plugin " .. i .. " " .. name)
		for param, _ in pairs (test_values[name] or {}) do
			local value = ARDOUR.LuaAPI.get_processor_param (proc, parameter_index (proc, param))
			print (string.format ("value %s %s %.6f", name, param, value))
		end
	end
end

function export (session, folder)
	local e = session:simple_export ()
	e:set_name ("render")
	e:set_folder (folder)
	e:set_range (0, export_seconds * session:nominal_sample_rate ())
	assert (e:set_preset (export_preset), "export preset not found")
	assert (e:run_export (), "export failed")
	print ("exported")
end
