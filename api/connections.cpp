// Connections.  The application's data source name or connection string
// never reaches the server: the server's Access driver knows nothing of this
// driver's data sources, so the driver finds the database file itself (the
// data source's DBQ in ODBC.INI, or the string's own Dbq) and sends a
// complete connection string for that driver through RpcSQLDriverConnect.
//
// The password travels to the server inside that string, exactly as given;
// no trace record carries it.
//
// What SQLDriverConnectW returns to the application is the driver's own
// string, never the hosted driver's: the hosted driver's names itself, a
// 32-bit driver that the application's Driver Manager cannot load, so an
// application that saved it could not connect with it again.
#include "common/odbc_api.h"

#include <stdlib.h>
#include <string.h>
#include <wchar.h>

#include "LumetraOdbcExt.h"
#include "LumetraOdbcRpc.h"
#include "connection_string.h"
#include "call_diagnostics.h"
#include "transport/remote_guard.h"
#include "entry_point.h"
#include "extension_features.h"
#include "growable_array.h"
#include "handle_state.h"
#include "handle_replay.h"
#include "hosted_driver.h"
#include "server_life.h"
#include "common/format_wide.h"
#include "extension_values.h"
#include "remote_handle.h"
#include "setup/installer.h"
#include "common/trace.h"
#include "trace_text.h"

namespace {

// The hosted driver's completed string lands here; it is not the
// application's.
const size_t SubstituteOutputCapacity = 2000;
const SQLSMALLINT SubstituteOutputAnnounced = 1999;
const SQLSMALLINT ConnectOutputAnnounced = 1024;

// The data source's DBQ from ODBC.INI into path.  When the installer cannot
// be used the path stays as it was.  False when the stored path does not fit
// (it is never cut: a cut path names another file).
bool LookUpDatabasePath(const wchar_t* dataSource, wchar_t* path) {
    // One character more than a path may have, to see a value that is too long.
    wchar_t stored[DatabasePathCapacity + 1];
    wcscpy(stored, path);
    InstallerGetPrivateProfileString(dataSource, L"DBQ", L"", stored, DatabasePathCapacity + 1, L"ODBC.INI");
    stored[DatabasePathCapacity] = L'\0';
    if (wcslen(stored) >= DatabasePathCapacity) return false;
    wcscpy(path, stored);
    return true;
}

// The data source's HostedDriver from ODBC.INI into requested, when the
// connection string asked for none.  Silent: the lookup of the data
// source's path has already told the user when the installer is missing.
void LookUpHostedDriver(const wchar_t* dataSource, wchar_t* requested) {
    if (requested[0] != L'\0') return;
    InstallerReadSetting(dataSource, L"HostedDriver", L"", requested, KeyValueCapacity, L"ODBC.INI");
    requested[KeyValueCapacity - 1] = L'\0';
}

// Returned with TextRefused by the preparations: HostedDriver names a
// driver the bridge does not host; DSN names a data source that does not
// exist.
const int DriverRefused = -2;
const int DataSourceUnknown = -3;

// What a named data source adds to a request (its path, which wins over
// the string's, and its HostedDriver, which does not), then the hosted
// driver for the result; 0, TextRefused for a stored path that does not
// fit, DataSourceUnknown, or DriverRefused.  A data source without a path
// is looked for as such only then, so that a known one costs no lookup.
int ResolveHostedDriver(const wchar_t* dataSource, wchar_t* databasePath, wchar_t* requestedDriver,
                        const wchar_t** hostedDriver) {
    if (dataSource[0] != L'\0') {
        if (!LookUpDatabasePath(dataSource, databasePath)) return TextRefused;
        if (databasePath[0] == L'\0' && !InstallerDataSourceExists(dataSource)) return DataSourceUnknown;
        LookUpHostedDriver(dataSource, requestedDriver);
    }
    *hostedDriver = ChooseHostedDriver(requestedDriver, databasePath);
    return *hostedDriver != nullptr ? 0 : DriverRefused;
}

// The connection-string record with every password masked, read within the
// given length.
void TraceConnectionString(const wchar_t* label, const SQLWCHAR* text, SQLINTEGER length) {
    if (TraceEnabled == 0) return;
    if (text == nullptr) {
        TraceParameter(label, static_cast<const SQLWCHAR*>(nullptr));
        return;
    }
    CountedText counted;
    CountText(text, length, &counted);  // a length that is not one reads nothing
    wchar_t masked[TraceTextCapacity];
    MaskPasswords(counted, masked, TraceTextCapacity);
    TraceParameter(label, reinterpret_cast<const SQLWCHAR*>(masked));
}

void TracePassword(const wchar_t* label, const SQLWCHAR* password) {
    TraceParameter(label, password == nullptr ? static_cast<const SQLWCHAR*>(nullptr)
                                              : reinterpret_cast<const SQLWCHAR*>(L"***"));
}

// The working text of one SQLDriverConnectW call.
struct DriverConnectRequest {
    wchar_t dataSource[KeyValueCapacity];
    wchar_t databaseQualifier[KeyValueCapacity];
    wchar_t user[KeyValueCapacity];
    wchar_t password[KeyValueCapacity];
    wchar_t requestedDriver[KeyValueCapacity];
    bool stringAskedDriver;  // HostedDriver came in the application's string
    wchar_t databasePath[DatabasePathCapacity];
    const wchar_t* hostedDriver;
    wchar_t connection[DriverConnectStringCapacity];
    // The hosted driver's completed string and its length.
    wchar_t completed[SubstituteOutputCapacity];
    SQLSMALLINT completedLength;
    // The application's string and its whole length.
    wchar_t returned[ReturnedConnectionCapacity];
    int returnedLength;
};

// What the application's string asks for; 0, or TextRefused when some text
// does not fit or the string is malformed, or DriverRefused.  Only DSN,
// Dbq, Uid, Pwd and HostedDriver are read; every other keyword is ignored.
int PrepareDriverConnect(const SQLWCHAR* connectionIn, SQLSMALLINT length, DriverConnectRequest* request) {
    CountedText in;
    if (!CountText(connectionIn, length, &in)) return TextRefused;
    if (ExtractKeyValue(in, L"DSN", request->dataSource, KeyValueCapacity) == TextRefused ||
        ExtractKeyValue(in, L"Dbq", request->databaseQualifier, KeyValueCapacity) == TextRefused ||
        ExtractKeyValue(in, L"Uid", request->user, KeyValueCapacity) == TextRefused ||
        ExtractKeyValue(in, L"Pwd", request->password, KeyValueCapacity) == TextRefused ||
        ExtractKeyValue(in, L"HostedDriver", request->requestedDriver, KeyValueCapacity) == TextRefused) {
        return TextRefused;
    }
    request->stringAskedDriver = request->requestedDriver[0] != L'\0';
    CountedText qualifier = {request->databaseQualifier, wcslen(request->databaseQualifier)};
    if (CopyText(qualifier, request->databasePath, DatabasePathCapacity) == TextRefused) return TextRefused;
    return ResolveHostedDriver(request->dataSource, request->databasePath, request->requestedDriver,
                               &request->hostedDriver);
}

// The string for the server with the given hosted driver; its length, or
// TextRefused when it does not fit.
int ComposeDriverConnect(DriverConnectRequest* request, const wchar_t* hostedDriver) {
    return ComposeDriverConnectString(request->connection, DriverConnectStringCapacity, hostedDriver,
                                      request->user, request->password, request->databasePath);
}

// The string the application gets back, into request->returned: the data
// source, or this driver and the file, with the user, the password and the
// hosted driver the application asked for.  A dialog of the hosted driver
// may have chosen another file or user: its completed string tells them,
// and a file other than the data source's is then named by its path.  A
// password typed into that dialog is not added: only what the application
// gave goes back.  False when it does not fit.
bool ComposeReturned(DriverConnectRequest* request, bool completedByDialog) {
    const wchar_t* dataSource = request->dataSource;
    const wchar_t* path = request->databasePath;
    const wchar_t* user = request->user;
    wchar_t chosenPath[KeyValueCapacity];
    wchar_t chosenUser[KeyValueCapacity];
    if (completedByDialog) {
        CountedText completed = {request->completed, wcslen(request->completed)};
        if (ExtractKeyValue(completed, L"DBQ", chosenPath, KeyValueCapacity) > 0 &&
            _wcsicmp(chosenPath, path) != 0) {
            dataSource = L"";
            path = chosenPath;
        }
        if (ExtractKeyValue(completed, L"UID", chosenUser, KeyValueCapacity) > 0) user = chosenUser;
    }
    ReturnedConnection returned = {dataSource, path, user, request->password,
                                   request->stringAskedDriver ? request->hostedDriver : L""};
    request->returnedLength =
        ComposeReturnedConnectionString(request->returned, ReturnedConnectionCapacity, returned);
    return request->returnedLength != TextRefused;
}

// The returned string into the application's buffer of capacity characters,
// cut to fit and terminated, and its whole length; a cut is 01004.
SQLRETURN DeliverReturned(const CallTarget& call, const DriverConnectRequest& request, SQLRETURN result,
                          SQLWCHAR* output, SQLSMALLINT capacity, SQLSMALLINT* outputLength) {
    size_t length = static_cast<size_t>(request.returnedLength);
    if (outputLength != nullptr) *outputLength = static_cast<SQLSMALLINT>(length);
    if (output == nullptr) return result;
    size_t room = static_cast<size_t>(capacity);
    size_t copied = 0;
    if (room > 0) {
        copied = length < room - 1 ? length : room - 1;
        for (size_t i = 0; i < copied; ++i) output[i] = request.returned[i];
        output[copied] = 0;
    }
    if (copied == length && room > 0) return result;
    PostTruncated(call);
    return SQL_SUCCESS_WITH_INFO;
}

// The working text of one SQLConnectW call.
struct ConnectRequest {
    wchar_t dataSource[KeyValueCapacity];
    wchar_t user[KeyValueCapacity];
    wchar_t password[KeyValueCapacity];
    wchar_t requestedDriver[KeyValueCapacity];
    wchar_t databasePath[DatabasePathCapacity];
    const wchar_t* hostedDriver;
    wchar_t connection[ConnectStringCapacity];
    wchar_t output[SubstituteOutputCapacity];
};

bool CopyName(const SQLWCHAR* name, SQLSMALLINT length, wchar_t* destination) {
    CountedText counted;
    return CountText(name, length, &counted) && CopyText(counted, destination, KeyValueCapacity) != TextRefused;
}

int PrepareConnect(const SQLWCHAR* serverName, SQLSMALLINT nameLength1, const SQLWCHAR* userName,
                   SQLSMALLINT nameLength2, const SQLWCHAR* authentication, SQLSMALLINT nameLength3,
                   ConnectRequest* request) {
    if (!CopyName(serverName, nameLength1, request->dataSource) || !CopyName(userName, nameLength2, request->user) ||
        !CopyName(authentication, nameLength3, request->password)) {
        return TextRefused;
    }
    // No name, no data source to look up: the path stays empty.
    request->databasePath[0] = L'\0';
    request->requestedDriver[0] = L'\0';
    return ResolveHostedDriver(request->dataSource, request->databasePath, request->requestedDriver,
                               &request->hostedDriver);
}

int ComposeConnect(ConnectRequest* request, const wchar_t* hostedDriver) {
    return ComposeConnectString(request->connection, ConnectStringCapacity, hostedDriver, request->databasePath,
                                request->user, request->password);
}

// Why a preparation was refused, posted on the call.
void PostRefusedRequest(const CallTarget& call, int prepared, const wchar_t* dataSource, const wchar_t* textDetail) {
    if (prepared == DataSourceUnknown) {
        wchar_t detail[DiagnosticMessageCapacity];
        FormatWide(detail, DiagnosticMessageCapacity,
                   L"there is no data source \"%s\"; create it (odbcq --configure, or the ODBC Data Source "
                   L"Administrator) or give DBQ instead",
                   dataSource);
        PostDriverNotFound(call, detail);
    } else if (prepared == DriverRefused) {
        wchar_t detail[DiagnosticMessageCapacity];
        FormatWide(detail, DiagnosticMessageCapacity,
                   L"HostedDriver names a driver this bridge does not host (it hosts \"%s\" and \"%s\")",
                   JetDriverName, EngineDriverName);
        PostInvalidAttributeValue(call, detail);
    } else {
        PostInvalidLength(call, textDetail);
    }
}

// A record's SQLSTATE and message, as the server gives them.
struct ServerRecordText {
    SQLWCHAR sqlstate[DiagnosticSqlstateLength] = {};
    SQLWCHAR message[DiagnosticMessageCapacity] = {};
};

// The server's first record of the connection's last call; false when
// there is none.
bool FirstServerRecord(SQLHDBC connection, ServerRecordText* record) {
    SQLINTEGER nativeError = 0;
    SQLSMALLINT length = 0;
    SQLRETURN answer = RpcSQLGetDiagRec(SQL_HANDLE_DBC, RemoteHandle(connection), 1, record->sqlstate, &nativeError,
                                        record->message, DiagnosticMessageCapacity, &length);
    return SQL_SUCCEEDED(answer);
}

// Whether the server's driver manager answered that it has no such driver,
// in its first record on the connection: IM002 (no driver of that name),
// IM003 (registered, but its file cannot be loaded), or the warning 01000
// with which unixODBC's driver manager says it cannot open the driver's
// library.  *gaveReason tells whether the server had a record at all.
bool HostedDriverMissing(SQLHDBC connection, bool* gaveReason) {
    ServerRecordText record;
    *gaveReason = FirstServerRecord(connection, &record);
    if (!*gaveReason) return false;
    const wchar_t* state = reinterpret_cast<wchar_t*>(record.sqlstate);
    const wchar_t* text = reinterpret_cast<wchar_t*>(record.message);
    return wcscmp(state, L"IM002") == 0 || wcscmp(state, L"IM003") == 0 ||
           (wcscmp(state, L"01000") == 0 && wcsstr(text, L"[Driver Manager]") != nullptr &&
            wcsstr(text, L"Can't open lib") != nullptr);
}

// A full Windows path (a drive's or a share's), which this process sees as
// the server does; the stand-in under Wine takes Unix paths, which are left
// to the hosted driver.
bool IsWindowsFullPath(const wchar_t* path) {
    bool drive = ((path[0] >= L'A' && path[0] <= L'Z') || (path[0] >= L'a' && path[0] <= L'z')) && path[1] == L':' &&
                 (path[2] == L'\\' || path[2] == L'/');
    return drive || (path[0] == L'\\' && path[1] == L'\\');
}

bool FileMissing(const wchar_t* path) {
    if (!IsWindowsFullPath(path) || GetFileAttributesW(path) != INVALID_FILE_ATTRIBUTES) return false;
    DWORD error = GetLastError();
    return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND;
}

// Connects through the hosted driver chosen; when the server has no such
// driver installed and the other one can open the file, through that one.
// When neither can be had, the driver's record names the one looked for
// and where it comes from, ahead of the server's.
// *gaveReason tells whether a failure sent to the server came with a
// record of the server's.
template <typename Compose, typename Connect>
SQLRETURN ConnectWithEither(const CallTarget& call, SQLHDBC connection, const wchar_t* chosen, const wchar_t* path,
                            const wchar_t* tooLong, Compose compose, Connect connect, bool* gaveReason) {
    *gaveReason = true;
    int length = compose(chosen);
    if (length == TextRefused) {
        PostInvalidLength(call, tooLong);
        return SQL_ERROR;
    }
    SQLRETURN result = connect(length);
    if (result != SQL_ERROR || !HostedDriverMissing(connection, gaveReason)) return result;
    const wchar_t* other = OtherHostedDriver(chosen, path);
    if (other != nullptr) {
        length = compose(other);
        if (length == TextRefused) return result;
        result = connect(length);
        if (result != SQL_ERROR || !HostedDriverMissing(connection, gaveReason)) return result;
    }
    wchar_t detail[DiagnosticMessageCapacity];
    if (chosen == EngineDriverName) {
        FormatWide(detail, DiagnosticMessageCapacity,
                   L"the hosted driver \"%s\" is not installed for 32-bit programs; it comes with %s", chosen,
                   EngineDriverSource);
    } else {
        FormatWide(detail, DiagnosticMessageCapacity,
                   L"neither the hosted driver \"%s\" nor \"%s\" is installed for 32-bit programs; the second "
                   L"comes with %s",
                   chosen, EngineDriverName, EngineDriverSource);
    }
    PostDriverNotFound(call, detail);
    return result;
}

// The connect of either entry point.  A refusal the hosted driver gives no
// reason for gets one of the driver's: 08001 for a database file that does
// not exist, HY000 naming the file otherwise (the hosted driver's own
// records, where it has any, are the application's as in-process).  Runs in
// the call's guard.  A composed string that does not fit is refused (HY090,
// tooLong) unsent.
template <typename Compose, typename Connect>
SQLRETURN ConnectHosted(const CallTarget& call, SQLHDBC connection, const wchar_t* chosen, const wchar_t* path,
                        const wchar_t* tooLong, Compose compose, Connect connect) {
    bool gaveReason = true;
    SQLRETURN result = ConnectWithEither(call, connection, chosen, path, tooLong, compose, connect, &gaveReason);
    if (!gaveReason) {
        wchar_t detail[DiagnosticMessageCapacity];
        if (FileMissing(path)) {
            FormatWide(detail, DiagnosticMessageCapacity,
                       L"the file %s does not exist; give the full path of an Access database in DBQ", path);
            PostConnectionRefused(call, detail);
        } else {
            if (path[0] != L'\0') {
                FormatWide(detail, DiagnosticMessageCapacity,
                           L"the Access driver could not open %s and gave no reason; check that the file exists and "
                           L"is an Access database (.mdb or .accdb)",
                           path);
            } else {
                FormatWide(detail, DiagnosticMessageCapacity,
                           L"the Access driver refused the connection and gave no reason; check the data source's "
                           L"DBQ");
            }
            PostGeneralError(call, detail);
        }
    }
    return result;
}

// The connection is made: what made it is kept, so that it can be made
// again on another server.
void NoteConnected(DriverHandle* connection, const wchar_t* text) {
    connection->connected = true;
    connection->transactionOpen = false;
    RememberConnectionString(connection, text, static_cast<int>(wcslen(text)) + 1);
}

}  // namespace

extern "C" SQLRETURN SQL_API SQLDriverConnectW(SQLHDBC hdbc, SQLHWND hwnd, SQLWCHAR* szConnStrIn,
                                               SQLSMALLINT cbConnStrIn, SQLWCHAR* szConnStrOut,
                                               SQLSMALLINT cbConnStrOutMax, SQLSMALLINT* pcbConnStrOut,
                                               SQLUSMALLINT fDriverCompletion) {
    // Before the call the output buffer holds whatever the application left
    // there: read within its size.
    return EntryPoint(L"SQLDriverConnectW", TRACED(hdbc), TRACED(hwnd),
                      TracedWith([&] { TraceConnectionString(L"szConnStrIn", szConnStrIn, cbConnStrIn); }),
                      TRACED(cbConnStrIn), TracedWith([&] {
                          TraceConnectionString(L"szConnStrOut", szConnStrOut, cbConnStrOutMax > 0 ? cbConnStrOutMax : 0);
                      }),
                      TRACED(cbConnStrOutMax), TRACED(pcbConnStrOut), TRACED(fDriverCompletion))
        .Call(SQL_HANDLE_DBC, hdbc, [&](const CallTarget& call) {
            if (szConnStrOut != nullptr && cbConnStrOutMax < 0) {
                PostInvalidLength(call, L"the output connection string's buffer length is negative");
                return SQLRETURN(SQL_ERROR);
            }
            DriverConnectRequest request;
            request.completedLength = 0;
            SQLRETURN result = SQL_ERROR;
            bool composed = false;
            CallReported(call, [&] {
                const wchar_t* refused = L"the connection string is malformed, or a value in it or the data "
                                         L"source's database path is too long";
                int prepared = PrepareDriverConnect(szConnStrIn, cbConnStrIn, &request);
                if (prepared != 0) {
                    PostRefusedRequest(call, prepared, request.dataSource, refused);
                    return;
                }
                result = ConnectHosted(
                    call, hdbc, request.hostedDriver, request.databasePath, refused,
                    [&](const wchar_t* driver) { return ComposeDriverConnect(&request, driver); },
                    [&](int length) {
                        // The terminator travels with the string.
                        return RpcSQLDriverConnect(RemoteHandle(hdbc), reinterpret_cast<hyper>(hwnd),
                                                   request.connection, static_cast<short>(length + 1),
                                                   request.completed, SubstituteOutputAnnounced,
                                                   &request.completedLength, static_cast<short>(fDriverCompletion));
                    });
                if (!SQL_SUCCEEDED(result)) return;
                // What a dialog added is only in the completed string, when
                // it came back whole (a warning of the hosted driver's does
                // not make it less so).
                request.completed[SubstituteOutputCapacity - 1] = L'\0';
                bool completed = fDriverCompletion != SQL_DRIVER_NOPROMPT && request.completedLength > 0 &&
                                 request.completedLength < SubstituteOutputAnnounced;
                NoteConnected(call.target, completed ? request.completed : request.connection);
                composed = ComposeReturned(&request, completed);
            });
            if (!SQL_SUCCEEDED(result)) return result;
            SQLRETURN delivered = SQL_ERROR;
            if (!composed) {
                PostGeneralError(call, L"the connection string for the application does not fit its buffer");
            } else {
                DeliveredLocally(call, [&] {
                    delivered = DeliverReturned(call, request, result, szConnStrOut, cbConnStrOutMax, pcbConnStrOut);
                });
            }
            if (SQL_SUCCEEDED(delivered)) return delivered;
            // A connect the application is told failed leaves no connection.
            if (SQL_SUCCEEDED(Remote(call, [&] { return RpcSQLDisconnect(RemoteHandle(hdbc)); }))) {
                ForgetConnection(call.target);
            }
            return SQLRETURN(SQL_ERROR);
        });
}

namespace {

// The longest browse the driver keeps, in characters: the application's
// requests of one browse together.
const size_t BrowseRequestCapacity = DriverConnectStringCapacity;

// The application's request appended to the connection's browse so far,
// after a separator; false when it would not fit or memory is short.
bool KeepBrowseRequest(DriverHandle* connection, const CountedText& request) {
    size_t kept = connection->browseRequest != nullptr ? wcslen(connection->browseRequest) : 0;
    size_t total = kept + 1 + request.length + 1;
    if (total > BrowseRequestCapacity) return false;
    wchar_t* grown = static_cast<wchar_t*>(realloc(connection->browseRequest, total * sizeof(wchar_t)));
    if (grown == nullptr) return false;
    if (kept > 0) grown[kept++] = L';';
    wmemcpy(grown + kept, request.text, request.length);
    grown[kept + request.length] = L'\0';
    connection->browseRequest = grown;
    return true;
}

void EndBrowse(DriverHandle* connection) {
    free(connection->browseRequest);
    connection->browseRequest = nullptr;
}

// A browse that connected: what it connected to is read from the
// application's requests together, remembered for another server, and
// given back to the application as SQLDriverConnectW gives it.
SQLRETURN FinishBrowse(const CallTarget& call, SQLHDBC connection, SQLRETURN result, SQLWCHAR* output,
                       SQLSMALLINT capacity, SQLSMALLINT* outputLength) {
    DriverConnectRequest request;
    request.completedLength = 0;
    bool composed = PrepareDriverConnect(reinterpret_cast<SQLWCHAR*>(call.target->browseRequest), SQL_NTS,
                                         &request) == 0 &&
                    ComposeDriverConnect(&request, request.hostedDriver) != TextRefused &&
                    ComposeReturned(&request, false);
    EndBrowse(call.target);
    SQLRETURN delivered = SQL_ERROR;
    if (composed) {
        NoteConnected(call.target, request.connection);
        DeliveredLocally(call, [&] {
            delivered = DeliverReturned(call, request, result, output, capacity, outputLength);
        });
    } else {
        PostGeneralError(call, L"the connection string for the application does not fit its buffer");
    }
    if (SQL_SUCCEEDED(delivered)) return delivered;
    if (SQL_SUCCEEDED(Remote(call, [&] { return RpcSQLDisconnect(RemoteHandle(connection)); }))) {
        ForgetConnection(call.target);
    }
    return SQL_ERROR;
}

}  // namespace

// SQLBrowseConnectW is the hosted driver's, through the extension: the
// application's first request is read as SQLDriverConnectW reads its string
// (its data source becomes the hosted driver and the file), and goes as
// the hosted driver's name with what the application gave of the file, the
// user and the password, so that the hosted driver asks for the rest; the
// later requests go as they are, and so do the hosted driver's browse
// results.  Once connected the application gets back a string for this
// driver, as from SQLDriverConnectW.  On the first interface: HYC00.
extern "C" SQLRETURN SQL_API SQLBrowseConnectW(SQLHDBC ConnectionHandle, SQLWCHAR* InConnectionString,
                                               SQLSMALLINT StringLength1, SQLWCHAR* OutConnectionString,
                                               SQLSMALLINT BufferLength, SQLSMALLINT* StringLength2Ptr) {
    return EntryPoint(L"SQLBrowseConnectW", TRACED(ConnectionHandle),
                      TracedWith([&] { TraceConnectionString(L"InConnectionString", InConnectionString, StringLength1); }),
                      TRACED(StringLength1), TRACED(OutConnectionString), TRACED(BufferLength), TRACED(StringLength2Ptr))
        .Call(SQL_HANDLE_DBC, ConnectionHandle, [&](const CallTarget& call) -> SQLRETURN {
            if (!BrowseThroughExtension()) {
                return RefuseNotCarried(call, L"the server's interface has no procedure for browsing a connection");
            }
            if (InConnectionString == nullptr) {
                PostInvalidNull(call, L"the browse request is a null pointer");
                return SQL_ERROR;
            }
            CountedText in;
            if (BufferLength < 0 || !CountText(InConnectionString, StringLength1, &in)) {
                PostInvalidLength(call, L"a string length is negative");
                return SQL_ERROR;
            }
            DriverConnectRequest request;
            const wchar_t* text = in.text;
            size_t textLength = in.length;
            if (call.target->browseRequest == nullptr) {
                const wchar_t* refused = L"the browse request is malformed, or a value in it or the data source's "
                                         L"database path is too long";
                int prepared = PrepareDriverConnect(InConnectionString, StringLength1, &request);
                if (prepared != 0) {
                    PostRefusedRequest(call, prepared, request.dataSource, refused);
                    return SQL_ERROR;
                }
                int length = ComposeBrowseRequestString(request.connection, DriverConnectStringCapacity,
                                                        request.hostedDriver, request.databasePath, request.user,
                                                        request.password);
                if (length == TextRefused) {
                    PostInvalidLength(call, refused);
                    return SQL_ERROR;
                }
                text = request.connection;
                textLength = static_cast<size_t>(length);
            }
            if (textLength > 0x7FFF || !KeepBrowseRequest(call.target, in)) {
                EndBrowse(call.target);
                PostInvalidLength(call, L"the browse requests together are longer than the driver keeps");
                return SQL_ERROR;
            }
            long characters = OutConnectionString == nullptr ? 0 : BufferLength;
            GrowableArray<unsigned char> reply;
            if (!SetCapacity(reply, characters > 0 ? static_cast<int>(characters * 2) : 1)) {
                EndBrowse(call.target);
                PostOutOfMemory(call);
                return SQL_ERROR;
            }
            short given = static_cast<short>((OutConnectionString != nullptr ? ExtGivenValue : 0) |
                                             (StringLength2Ptr != nullptr ? ExtGivenLength : 0));
            long valueLength = 0;
            short length = 0, written = 0;
            SQLRETURN result = SQL_ERROR;
            bool called = CallReported(call, [&] {
                result = RpcExtBrowseConnect(ServerBinding, RemoteHandle(ConnectionHandle), const_cast<wchar_t*>(text),
                                             static_cast<long>(textLength), given, static_cast<short>(characters),
                                             characters * 2, reply.items, &valueLength, &length, &written);
            });
            if (called && SQL_SUCCEEDED(result)) {
                FreeArray(reply);
                return FinishBrowse(call, ConnectionHandle, result, OutConnectionString, BufferLength, StringLength2Ptr);
            }
            // Anything but a request for more ends the browse, as in the
            // hosted driver.
            if (!called || result != SQL_NEED_DATA) EndBrowse(call.target);
            bool delivered = called && result == SQL_NEED_DATA && DeliveredLocally(call, [&] {
                if (OutConnectionString != nullptr && valueLength > 0 && valueLength <= characters * 2) {
                    memcpy(OutConnectionString, reply.items, static_cast<size_t>(valueLength));
                }
                if (StringLength2Ptr != nullptr && (written & ExtGivenLength) != 0) *StringLength2Ptr = length;
            });
            FreeArray(reply);
            if (!called) return SQL_ERROR;
            return result != SQL_NEED_DATA || delivered ? result : SQLRETURN(SQL_ERROR);
        });
}

extern "C" SQLRETURN SQL_API SQLConnectW(SQLHDBC ConnectionHandle, SQLWCHAR* ServerName, SQLSMALLINT NameLength1,
                                         SQLWCHAR* UserName, SQLSMALLINT NameLength2, SQLWCHAR* Authentication,
                                         SQLSMALLINT NameLength3) {
    return EntryPoint(L"SQLConnectW", TRACED(ConnectionHandle), TracedCounted(L"ServerName", ServerName, NameLength1),
                      TRACED(NameLength1), TracedCounted(L"UserName", UserName, NameLength2), TRACED(NameLength2),
                      TracedWith([&] { TracePassword(L"Authentication", Authentication); }), TRACED(NameLength3))
        .Call(SQL_HANDLE_DBC, ConnectionHandle, [&](const CallTarget& call) {
            SQLRETURN result = SQL_ERROR;
            // Guarded from the first read of the application's names on, so
            // that a name that faults while it is read ends like a failed
            // remote call.
            CallReported(call, [&] {
                ConnectRequest request;
                const wchar_t* refused =
                    L"a name or its length is refused, or the data source's database path is too long";
                int prepared = PrepareConnect(ServerName, NameLength1, UserName, NameLength2, Authentication,
                                              NameLength3, &request);
                if (prepared != 0) {
                    PostRefusedRequest(call, prepared, request.dataSource, refused);
                    return;
                }
                result = ConnectHosted(
                    call, ConnectionHandle, request.hostedDriver, request.databasePath, refused,
                    [&](const wchar_t* driver) { return ComposeConnect(&request, driver); },
                    [&](int length) {
                        // The completed string that comes back is not passed on.
                        SQLSMALLINT outputLength = 0;
                        return RpcSQLDriverConnect(RemoteHandle(ConnectionHandle), 0, request.connection,
                                                   static_cast<short>(length), request.output,
                                                   ConnectOutputAnnounced, &outputLength, SQL_DRIVER_COMPLETE);
                    });
                if (SQL_SUCCEEDED(result)) NoteConnected(call.target, request.connection);
            });
            return result;
        });
}

// The server drops the connection's statements and descriptors with it:
// ours go too, with everything they own.  A connection whose server is gone
// is disconnected without it.
extern "C" SQLRETURN SQL_API SQLDisconnect(SQLHDBC ConnectionHandle) {
    return EntryPoint(L"SQLDisconnect", TRACED(ConnectionHandle))
        .CallAnyState(SQL_HANDLE_DBC, ConnectionHandle, [&](const CallTarget& call) {
            DriverHandle* connection = call.target;
            SQLRETURN result = SQL_SUCCESS;
            if (OnLiveServer(connection)) {
                result = Remote(call, [&] { return RpcSQLDisconnect(RemoteHandle(ConnectionHandle)); });
            } else if (!connection->connected) {
                PostNotConnected(call);
                return SQLRETURN(SQL_ERROR);
            }
            if (!SQL_SUCCEEDED(result)) return result;
            EndBrowse(connection);
            RetireDriverHandleChildren(connection, ReleaseHandleState);
            ForgetConnection(connection);
            return result;
        });
}

// The interface's procedure (RpcSQLGetConnectAttr) carries both pointers
// inward only: nothing of the value would come back, and the call ends in
// SQL_ERROR with HYC00 unless the server speaks the extension.
extern "C" SQLRETURN SQL_API SQLGetConnectAttrW(SQLHDBC ConnectionHandle, SQLINTEGER Attribute, SQLPOINTER Value,
                                                SQLINTEGER BufferLength, SQLINTEGER* StringLength) {
    return EntryPoint(L"SQLGetConnectAttrW", TRACED(ConnectionHandle), TRACED(Attribute), TRACED(Value),
                      TRACED(BufferLength), TRACED(StringLength))
        .CallAnyState(SQL_HANDLE_DBC, ConnectionHandle, [&](const CallTarget& call) {
            // Asking whether the connection is dead is no use of it: a
            // connection whose server went is dead until it is made again.
            if (Attribute == SQL_ATTR_CONNECTION_DEAD && call.target->connected && !OnLiveServer(call.target)) {
                SQLUINTEGER dead = SQL_CD_TRUE;
                if (Value == nullptr || !DeliveredLocally(call, [&] { *static_cast<SQLUINTEGER*>(Value) = dead; })) {
                    if (Value == nullptr) PostInvalidNull(call, L"the attribute's value pointer is null");
                    return SQLRETURN(SQL_ERROR);
                }
                return SQLRETURN(SQL_SUCCESS);
            }
            if (!BringToServer(call)) return SQLRETURN(SQL_ERROR);
            return GettersThroughExtension()
                       ? GetConnectAttrThroughExtension(call, ConnectionHandle, Attribute, Value, BufferLength,
                                                        StringLength)
                       : RefuseNotCarried(call, L"the server's interface cannot return a connection attribute");
        });
}
