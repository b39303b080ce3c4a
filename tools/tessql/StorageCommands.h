// tessql commands that show the database file itself: .info and .pages.
#pragma once

namespace tools {

class TShell;

// .info   one "name: value" line per file-header field, the cipher, the object-id
//         counter and the base offset.
// .pages  one line per page: number|type name|version|next page.
void RegisterStorageCommands(TShell& shell);

}  // namespace tools
