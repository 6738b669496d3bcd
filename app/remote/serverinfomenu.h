#pragma once
// The "Server Info" drop-down of the main window's toolbar: 31 items in four
// groups (separators and disabled group headings between them), the fifteen
// information commands and the server card.

#include <QString>

class Coolbar;

namespace modRemote {

// The number of items of the drop-down.
inline constexpr int kServerInfoItems = 31;

// Fills the drop-down of toolbar button nButton with the 31 items.
void FillServerInfoMenu(Coolbar& bar, int nButton);

// The key of an item by its position (from 1): "" for separators and
// headings and positions outside the list.
QString ServerInfoItemKey(int nMenuItem);

// Runs the item at that position: an information command or the server card.
// False when the position holds nothing to run.
bool RunServerInfoItem(int nMenuItem);

} // namespace modRemote
