// Which 32-bit Access driver the server hosts for a connection.
//
// "Microsoft Access Driver (*.mdb)" (Jet) opens .mdb files only; the Access
// Database Engine's "Microsoft Access Driver (*.mdb, *.accdb)" opens both,
// and is what 32-bit Office installs.  A file ending in .accdb or .accde
// needs the engine's; any other file gets Jet's, unless the connection
// string or the data source asks for one of the two with HostedDriver=.
// Only these two names are hosted: the keyword never loads anything else
// into the server.
#pragma once

extern const wchar_t JetDriverName[];
extern const wchar_t EngineDriverName[];

// Where the engine's driver comes from, for the message when it is missing.
extern const wchar_t EngineDriverSource[];

// The driver for the file: the one asked for (matched without regard to
// case) when requested is not empty, else the one its extension needs.
// Null when requested names neither of the two.
const wchar_t* ChooseHostedDriver(const wchar_t* requested, const wchar_t* databasePath);

// The other driver, when it can open the file too: the engine's for any
// file, Jet's for one that is not .accdb or .accde; null otherwise.
const wchar_t* OtherHostedDriver(const wchar_t* chosen, const wchar_t* databasePath);
