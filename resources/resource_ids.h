// Resource identifiers shared by the .rc file and the code that loads them.
#pragma once

#define VEXA_ARTWORK_RESOURCE 101
