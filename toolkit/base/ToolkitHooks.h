// The toolkit's side of the plug-in core's UserInterfaceHooks: the program's
// look-and-feel and its warning box. A deliverable calls
// installToolkitHooks() once before it creates a processor (repeated calls
// change nothing).
#pragma once

void installToolkitHooks();
