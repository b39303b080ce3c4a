// The busy cursor: BeginBusyCursor shows the wait cursor over the whole
// application and remembers that it does; EndBusyCursor puts the cursor back.
// They do not nest: a second Begin changes nothing, one End ends it, and an End
// without a Begin leaves the cursor alone (it never takes away an override
// cursor that someone else set). Without a QGuiApplication both do nothing.
//
// Threads: the user-interface thread only.
#pragma once

namespace platform {

void BeginBusyCursor();
void EndBusyCursor();
bool BusyCursorShown();

}  // namespace platform
