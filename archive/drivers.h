// The archive layer's entry points, and the map of its folders. Each folder
// has one job, and its includes point only to the folders below it:
//
//   read/     list, extract and test: block selection, the one-block and the
//             several-thread extractors, the write-order rule, file
//             information put back, the detailed listing (l -v)
//   write/    create and append: the one-block and several-thread drivers,
//             the input survey, group cutting
//   collect/  from command-line names to the sorted list of files to store
//   budget/   how many engines fit in the machine's memory
//   format/   the container itself: headers, entry records, name coding, the
//             block walk and chunk I/O, the file information extension
//   report/   the reporter interface, the recording reporter, driver
//             messages, printable names
//
// read/ and write/ sit side by side at the top; report/ is at the bottom.
// The front end includes this header (and format/ or report/ headers for
// what it prints).
#pragma once

#include "archive/read/extract_files.h"
#include "archive/read/file_info_list.h"
#include "archive/read/list_files.h"
#include "archive/write/add_files.h"
#include "archive/write/parallel_add.h"
