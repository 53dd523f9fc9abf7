// The name under which the driver is registered with the ODBC installer: the
// value of DRIVER= in a connection string that a Driver Manager loads this
// driver for.
#pragma once

inline constexpr wchar_t RegisteredDriverName[] = L"Lumetra ODBC Driver";
