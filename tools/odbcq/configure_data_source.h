// Adding, changing and removing a data source through the ODBC installer's
// SQLConfigDataSourceW, which calls the driver's setup module.
#pragma once

#include <windows.h>

#include <string>

// The installer's code for a request named add, config, remove (user data
// sources) or add-sys, config-sys, remove-sys; 0 for any other name.
WORD ConfigureRequestCode(const std::wstring& request);

// request: a code from ConfigureRequestCode; attributes: "KEY=value;...".
// Prints the installer's errors and returns false on failure.
bool ConfigureDataSource(WORD request, const std::wstring& driver, const std::wstring& attributes);
