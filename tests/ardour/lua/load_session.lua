-- Loads the saved session, lists its plug-ins and their test values, exports
-- when LYRANT_EXPORT_DIR is set, closes the session and quits.
AudioEngine:set_backend ("None (Dummy)", "", "")
local session = load_session (os.getenv ("LYRANT_SESSION_DIR"), os.getenv ("LYRANT_SESSION_NAME"))
assert (session, "session not loaded")
for track in session:get_tracks ():iter () do
	list_plugins (track)
end
local folder = os.getenv ("LYRANT_EXPORT_DIR")
if folder and folder ~= "" then
	export (session, folder)
end
close_session ()
print ("closed")
quit ()
