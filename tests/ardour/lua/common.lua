-- Shared by the session scripts (prepended by the driver).

-- Ardour 7.3 reads its MIDI patch files (midnam) on a thread of its own
-- ("MIDNAMLoader") for a second or more after it starts, and a process that
-- quits meanwhile may abort in that thread (a parse error reported through an
-- error stream already destroyed: "pure virtual method called"), with or
-- without a plug-in. Every script waits for that thread first (60 s at most).
function wait_for_midnam_loader ()
	local stat = io.open ("/proc/self/stat")
	if not stat then return end
	local pid = stat:read ("*n")
	stat:close ()
	local deadline = ARDOUR.LuaAPI.monotonic_time () + 60e6
	while ARDOUR.LuaAPI.monotonic_time () < deadline do
		local threads = io.popen ("cat /proc/" .. pid .. "/task/*/comm 2>/dev/null")
		local names = threads:read ("*a")
		threads:close ()
		if not names:find ("MIDNAMLoader", 1, true) then return end
		ARDOUR.LuaAPI.usleep (20000)
	end
	print ("midnam loader still running after 60 s")
end
wait_for_midnam_loader ()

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
