// The program-wide objects of a report run.
#include "report/globals.h"

#include "report/linkmgr.h"

PrintMan* PrintControl = nullptr;
LinkManager FileTree;
Header* REPORT_HEADER = nullptr;
Header* PAGE_HEADER = nullptr;
PageFooter* PAGE_FOOTER = nullptr;
HFONT hFontDefault = nullptr;
