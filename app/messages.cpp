#include "app/messages.h"

#include "platform/platform.h"

namespace nza::app {

void PrintBanner() {
  platform::Print(" NZA 3.2 Beta 2 File Compressor, Ver.2011.1.12 by Tolvan\n");
  platform::Print(" Warning:\n");
  platform::Print("     This is a very immature and unstable version, only for testing.\n");
  platform::Print(" Contact %s if have problems.\n", kContactAddress);
  platform::Print(" Type nza32 -h for help.\n");
}

void PrintUsage() {
  platform::Print(
      "\n"
      " Usage: nza32 command [options] arcfile files .. [out dir]\n"
      "        nza32 c/a [options]  xx.nza file1 file2 ... \n"
      "              to create new or append archive\n"
      "        nza32 l xx.nza *     to list files in archive.\n"
      "        nza32 x xx.nza * [r:\\outpath]  extract all files here [or to outpath]\n"
      "        nza32 t xx.nza *     test all files in archive.\n"
      "        options only works while compression\n"
      "             -r Recursively file scan\n"
      "             -m1 Fast -m2 Efficient -m3 Stronger than efficient\n"
      "             -d## / -dk##  dictionary size ##MB or ##kb.Ranges from 64KB-512MB\n"
      "             -fo  disable all filters.Hurts compression on most cases.\n"
      "             Default is -m2 -d32 Efficient and 32MB dictionary size.\n"
      " Example:  nza32 c -r -m3 -d128 r:\\out.nza e:\\d\\t\\*\n"
      "           nza32 x r:\\out.nza *.bmp r:\\extracted\\\n"
      "           nza32 l r:\\out.nza *.exe\n");
}

void PrintExtensionUsage() {
  platform::PrintError(
      " More options (extensions; man nza32 has them all):\n"
      "             -oDIR  x: extract below DIR, relative or absolute (attached: -oout)\n"
      "             -q     c/a: no progress lines\n"
      "             -t#    threads (-t: one per core); c/a: groups of files as blocks at once,\n"
      "                    x/t: blocks decoded at once (default one thread per core, -t1 one)\n"
      "             -mx    c/a: strongest level, much slower; any decoder reads it\n"
      "             -i0    c/a: plain blocks, without the CRC-32s, modes, times, owners,\n"
      "                    links and directories kept by default (-i: the default)\n"
      "             -v     l: one detailed line per name (type, mode, owner, size, time, CRC-32)\n");
}

}  // namespace nza::app
