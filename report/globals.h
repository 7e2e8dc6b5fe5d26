// The program-wide objects of a report run: the print manager of the run,
// the link tree, the report header, page header and page footer, and the
// default font. The report definition builds them; the engine uses them.
#pragma once

#include "platform/gdi.h"

class PrintMan;
class Header;
class PageFooter;
class LinkManager;

extern PrintMan* PrintControl;
extern LinkManager FileTree;
extern Header* REPORT_HEADER;
extern Header* PAGE_HEADER;
extern PageFooter* PAGE_FOOTER;
extern HFONT hFontDefault;
