/*
 * Writes the front end's fixed texts through the platform layer, keeping no state and returning
 * nothing, so the exit status is left to RunProgram, which picks the texts from the parse outcome.
 * Ordinary text goes through platform::Print, which RunProgram can turn to standard error for -so
 * before the banner; the help note goes to standard error directly. The full usage is built on the
 * short one, so an edit to the short text shows under both -h and --help. Each text is itself the
 * format string, so a literal percent sign in it has to be doubled.
 */
#include "app/messages.h"

#include "platform/platform.h"

namespace nza::app {

// Comes after parsing and after any switch of Print to standard error, so that with -so the banner
// does not mix with the extracted bytes. --help and --version return before it; a run without
// arguments prints this and nothing else.
void PrintBanner() {
  platform::Print(" NZA 3.2 Beta 2 File Compressor, Ver.2011.1.12 by Tolvan\n");
  platform::Print(" Warning:\n");
  platform::Print("     This is a very immature and unstable version, only for testing.\n");
  // The address is an argument and not part of the format, so a percent sign in it would print as
  // it stands.
  platform::Print(" Contact %s if have problems.\n", kContactAddress);
  platform::Print(" Type nza32 -h for help.\n");
}

void PrintUsage() {
  // The pieces join into one string, so each line carries its own line feed. Backslashes are
  // doubled: the ending \\\n of the extract example prints one backslash and then breaks the line.
  // The leading line feed leaves a blank line after the banner.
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

// Follows PrintUsage for -h only; --help already shows the whole text.
void PrintHelpNote() {
  platform::PrintError(" More options and Linux examples: nza32 --help (and man nza32)\n");
}

void PrintFullUsage() {
  PrintUsage();
  // The exit statuses listed here repeat the kExit constants of commands.h by hand, 0 to 3, so a
  // change there must be made here too. The patterns in the Linux examples are quoted to keep the
  // shell from expanding them before the program sees them.
  platform::Print(
      "\n"
      " More options (beyond the usage above):\n"
      "             -mh    c/a: the heaviest optimal level\n"
      "             -mx    c/a: strongest level, much slower; any decoder reads it\n"
      "             -p     wait for Enter before exit\n"
      "             -i     c/a: keep CRC-32s, modes, times, owners, links, directories (the default)\n"
      "             -i0    c/a: plain blocks, without the file information -i keeps\n"
      "             -u     a: append only files that are new or changed (size, time)\n"
      "             -q     c/a: no progress lines\n"
      "             -t#    threads (-t: one per core); c/a: groups of files as blocks at once,\n"
      "                    x/t: blocks decoded at once (default one thread per core, -t1 one)\n"
      "             -oDIR  x: extract below DIR, relative or absolute (attached: -oout)\n"
      "             -k     x: keep existing files, never replace one\n"
      "             -so    x: the selected files' bytes to standard output, messages to stderr\n"
      "             -si[NAME]  c/a: store standard input as the file NAME (default stdin)\n"
      "             -      as the archive of l/x/t: read it from standard input (a pipe)\n"
      "             -v     l: one detailed line per name (type, mode, owner, size, time, CRC-32)\n"
      "        Options go before the archive. x and t without names take every file.\n"
      "        Stored names lose a leading /, drive or ../ (a note says so).\n"
      "        Exit status: 0 done, 1 usage error, 2 error, 3 done with warnings.\n"
      "        nza32 --help  this text;  nza32 --version  name, version, licence\n"
      " Examples:\n"
      "        cd ~ && nza32 c -r /media/usb/docs.nza Documents   back up a tree\n"
      "        cd ~ && nza32 a -u -r /media/usb/docs.nza Documents  append what changed\n"
      "        nza32 l -v /media/usb/docs.nza                 list with sizes and times\n"
      "        nza32 t /media/usb/docs.nza                    test every file\n"
      "        nza32 x -o/tmp/restore /media/usb/docs.nza     restore into /tmp/restore\n"
      "        nza32 x -k /media/usb/docs.nza 'Documents/*.txt'  restore, keeping existing files\n"
      "        pg_dump db | nza32 c -sidump.sql dump.nza      store a pipe as dump.sql\n"
      "        nza32 x -so dump.nza dump.sql | psql db        extract it to a pipe\n"
      "        curl -s https://host/a.nza | nza32 t -         test an archive read from a pipe\n");
}

void PrintVersion() {
  // The version is written out both here and in PrintBanner, so the two have to be changed
  // together.
  platform::Print(
      "nza32 3.2 Beta 2 (archive format of NZA 3.2 Beta 2, Ver.2011.1.12)\n"
      "Copyright (c) 2026 the nza32 authors. MIT License: free to use, change and share; no warranty.\n");
}

}  // namespace nza::app
