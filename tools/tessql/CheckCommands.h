// tessql commands over the system files: .tables and a .pages that tells free
// pages apart (.check is TableCommands.h's).
#pragma once

namespace tools {

class TShell;

// .tables  the names in the table list, one a line, in creation order.
// .pages   as before (number|type name|version|next page); a page never written
//          or freed that the maps mark unused shows as number|free.
void RegisterCheckCommands(TShell& shell);

}  // namespace tools
