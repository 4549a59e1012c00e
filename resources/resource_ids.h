/* Ids of the resources in pellorin.rc that the code loads. The application icon
   has the lowest id, so that Explorer shows it for the executable. */
#pragma once

#define PELLORIN_ICON 1
