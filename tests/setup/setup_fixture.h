// A driver copy registered with the test prefix's real installer, so that
// SQLConfigDataSourceW finds this build as the setup module of the driver,
// and what ODBC.INI holds read back through the same installer.
#pragma once

#include <windows.h>

#include <string>

#include "driver_folder.h"

// The name under which the setup tests register the driver.
extern const wchar_t SetupTestDriver[];

// Loads the folder's driver and registers it as driver and setup module.
// Wine's installer puts the input path in front of the file names given,
// so the registration names bare file names with the folder as that path.
void RegisterSetupDriver(DriverFolder& folder);

// A value of a data source's section, or "<absent>" when the key is not
// there.
std::wstring StoredValue(const std::wstring& dataSource, const wchar_t* key);

// The driver that "ODBC Data Sources" lists for the data source (user or
// system), read from the registry; empty when it is not registered.
std::wstring RegisteredDriver(const std::wstring& dataSource);

// An attribute list in the ODBC form from entries.
std::wstring AttributeList(std::initializer_list<std::wstring> entries);

// A data source registered for the test driver with the given keys, written
// straight through the installer.
void MakeDataSource(const std::wstring& name,
                    std::initializer_list<std::pair<const wchar_t*, std::wstring>> keys);
