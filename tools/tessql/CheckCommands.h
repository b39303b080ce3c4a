// tessql commands over the system files: .check, .tables and a .pages that tells
// free pages apart.
#pragma once

namespace tools {

class TShell;

// .check   one line per problem found in the page chains, the system files and
//          the free-space maps, a "leaked:" line naming pages marked used that
//          nothing reaches (not damage), and "ok" when nothing was wrong; the
//          command fails (non-zero exit) when it found problems.
// .tables  the names in the table list, one a line, in creation order.
// .pages   as before (number|type name|version|next page); a page never written
//          or freed that the maps mark unused shows as number|free.
void RegisterCheckCommands(TShell& shell);

}  // namespace tools
