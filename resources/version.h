/* Pellorin's identity: read by pellorin.rc for the version block and by the code
   for the application title. Plain preprocessor definitions so that windres and
   the C++ compiler read the same file. */
#pragma once

#define PELLORIN_TITLE "Pellorin"
#define PELLORIN_EXE_NAME "Pellorin.exe"
#define PELLORIN_COMPANY "Pellorin Software"
#define PELLORIN_VERSION_TEXT "1.00"
#define PELLORIN_VERSION_NUMBERS 1, 0, 0, 0

#define PELLORIN_WIDE_(s) L##s
#define PELLORIN_WIDE(s) PELLORIN_WIDE_(s)
