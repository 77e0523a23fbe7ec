#pragma once
// Marks a text that GIMP shows through the menu domain's catalogue (menu
// labels, the procedure browser's blurbs and help): the plug-in hands it
// over as it stands and GIMP translates it. The mark lets the catalogue test
// find every such text in the sources.
#define MENU_TEXT(text) text
