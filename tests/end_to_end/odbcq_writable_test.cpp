// odbcq's table listing and CSV on a driver that has SQLTablesW and stores
// what CSV must quote: the SQLite ODBC driver behind the tests' DBQ=
// adapter, registered under the Access driver's name in a configuration of
// its own (ODBCSYSINI, set for this program: Wine hands a child process the
// Unix environment it started with), reached through odbc32 with its own
// connection string, and through the bridge for statements with parameters.
// mdbtools, the hosted Access driver of the other tests, is read-only and
// lacks SQLTablesW.
#include <windows.h>

#include <gtest/gtest.h>

#include <string>

#include "driver_folder.h"
#include "odbcq_run.h"
#include "real_server.h"

TEST(OdbcqWritable, ListsTablesAndQuotesWhatCsvMustQuote) {
    DriverFolder folder = PrepareDriverFolder("odbcq-writable", false);
    ASSERT_TRUE(CopyFileW(BuildFile(L"LUMETRA_ODBCQ").c_str(), (folder.path + L"\\odbcq.exe").c_str(), FALSE));
    std::wstring sample = SampleDatabase();
    std::wstring database = sample.substr(0, sample.rfind(L'/')) + L"/odbcq-tables.sqlite";
    std::wstring connect = L"--odbc32 --connect \"DRIVER={Microsoft Access Driver (*.mdb)};Database=" + database + L"\" ";
    OdbcqRun made = RunOdbcq(folder, connect,
                             "DROP TABLE IF EXISTS Items\n"
                             "CREATE TABLE Items (Id INTEGER, Name TEXT)\n"
                             "INSERT INTO Items VALUES (1, 'comma, \"quote\" and' || char(13, 10) || 'line')\n"
                             "INSERT INTO Items VALUES (2, NULL)\n"
                             "INSERT INTO Items VALUES (3, '')\n");
    OdbcqRun tables = RunOdbcq(folder, connect + L"--tables");
    OdbcqRun csv = RunOdbcq(folder, connect + L"--csv --tables \"SELECT * FROM Items ORDER BY Id\"");

    EXPECT_EQ(made.exitCode, 0u) << made.err;
    EXPECT_EQ(tables.exitCode, 0u) << tables.err;
    EXPECT_NE(tables.out.find("TABLE_NAME"), std::string::npos) << tables.out;
    EXPECT_NE(tables.out.find("| Items      | TABLE "), std::string::npos) << tables.out;
    EXPECT_NE(tables.out.find("(1 row)\n"), std::string::npos) << tables.out;
    EXPECT_EQ(csv.exitCode, 0u) << csv.err;
    // NULL is an empty field, an empty text a quoted one; the result sets
    // are separated by an empty line.
    EXPECT_EQ(csv.out,
              "TABLE_CAT,TABLE_SCHEM,TABLE_NAME,TABLE_TYPE,REMARKS\r\n"
              "\"\",\"\",Items,TABLE,\"\"\r\n"
              "\r\n"
              "Id,Name\r\n"
              "1,\"comma, \"\"quote\"\" and\r\nline\"\r\n"
              "2,\r\n"
              "3,\"\"\r\n");
}

// Values for ? markers from the command line, through the driver and its
// server: they land in the file as given, a NULL as NULL.
TEST(OdbcqWritable, RunsStatementsWithParametersThroughTheBridge) {
    DriverFolder folder = PrepareRealServerFolder("odbcq-parameters");
    ASSERT_TRUE(CopyFileW(BuildFile(L"LUMETRA_ODBCQ").c_str(), (folder.path + L"\\odbcq.exe").c_str(), FALSE));
    std::wstring sample = SampleDatabase();
    std::wstring database = sample.substr(0, sample.rfind(L'/')) + L"/odbcq-parameters.sqlite";
    DeleteFileW((L"Z:" + database).c_str());
    std::wstring connect = L"--connect \"DRIVER={Microsoft Access Driver (*.mdb)};DBQ=" + database + L"\" ";
    OdbcqRun made = RunOdbcq(folder, connect + L"\"CREATE TABLE Items (Id INTEGER, Name TEXT, Note TEXT)\"");
    OdbcqRun inserted = RunOdbcq(folder, connect + L"--param 7 --param \"\u5F20\u4E09, and more\" --null-param "
                                                   L"\"INSERT INTO Items VALUES (?, ?, ?)\"");
    OdbcqRun read = RunOdbcq(folder, L"--odbc32 --csv " + connect + L"\"SELECT Id, Name, Note IS NULL FROM Items\"");
    DeleteFileW((L"Z:" + database).c_str());
    EXPECT_EQ(made.exitCode, 0u) << made.err;
    EXPECT_EQ(inserted.exitCode, 0u) << inserted.err;
    EXPECT_NE(inserted.out.find("(1 row affected)"), std::string::npos) << inserted.out;
    EXPECT_EQ(read.exitCode, 0u) << read.err;
    EXPECT_EQ(read.out, "Id,Name,Note IS NULL\r\n7,\"\xE5\xBC\xA0\xE4\xB8\x89, and more\",1\r\n");
}
