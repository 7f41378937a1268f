ardour {
	["type"]    = "dsp",
	name        = "Lyrant Test Notes",
	category    = "Utility",
	license     = "GPL-3.0-or-later",
	author      = "Lyrant",
	description = [[Plays two notes at fixed transport positions while the transport rolls.]]
}

-- { MIDI note, on, off } in seconds of transport time: one note for each
-- layer of the instrument's default split.
local notes = { { 55, 0.25, 1.25 }, { 64, 1.5, 2.5 } }
local rate = 48000
local held = {}

function dsp_ioconfig ()
	return { { midi_in = 1, midi_out = 1, audio_in = 0, audio_out = 0 } }
end

function dsp_init (sample_rate)
	rate = sample_rate
end

function dsp_run (_, _, n_samples)
	local count = 1
	local function send (time, data)
		midiout[count] = { ["time"] = time, ["data"] = data }
		count = count + 1
	end
	if not Session:transport_rolling () then
		for key in pairs (held) do
			send (1, { 0x80, key, 0 })
			held[key] = nil
		end
		return
	end
	local now = Session:transport_sample ()
	for _, n in ipairs (notes) do
		local on = math.floor (n[2] * rate)
		local off = math.floor (n[3] * rate)
		if on >= now and on < now + n_samples then
			send (on - now + 1, { 0x90, n[1], 100 })
			held[n[1]] = true
		end
		if off >= now and off < now + n_samples and held[n[1]] then
			send (off - now + 1, { 0x80, n[1], 0 })
			held[n[1]] = nil
		end
	end
end
