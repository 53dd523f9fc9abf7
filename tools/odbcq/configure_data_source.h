// Adding, changing and removing a data source through the ODBC installer's
// SQLConfigDataSourceW, which calls the driver's setup module.
#pragma once

#include <string>

// request: add, config, remove (user data sources) or add-sys, config-sys,
// remove-sys; attributes: "KEY=value;KEY=value".  Prints the installer's
// errors and returns false on failure.
bool ConfigureDataSource(const std::wstring& request, const std::wstring& driver, const std::wstring& attributes);
