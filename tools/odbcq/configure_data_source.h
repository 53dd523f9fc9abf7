// Adding, changing and removing a data source through the ODBC installer's
// SQLConfigDataSourceW, which calls the driver's setup module.
#pragma once

#include <windows.h>

#include <string>

// The installer's code for a request named add, config, remove (user data
// sources) or add-sys, config-sys, remove-sys; 0 for any other name.
WORD ConfigureRequestCode(const std::wstring& request);

// request: a code from ConfigureRequestCode; attributes: "KEY=value;...".
// An add over a data source that exists is refused unless replace is set,
// and a remove of one that does not exist; what was done is printed, and
// on failure the installer's errors in words.
bool ConfigureDataSource(WORD request, const std::wstring& driver, const std::wstring& attributes, bool replace);
