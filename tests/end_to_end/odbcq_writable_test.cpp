// odbcq's table listing and CSV on a driver that has SQLTablesW and stores
// what CSV must quote: the SQLite ODBC driver, registered under the Access
// driver's name in a configuration of its own (ODBCSYSINI, set for this
// program: Wine hands a child process the Unix environment it started
// with), reached through odbc32 with its own connection string.  mdbtools,
// the hosted Access driver of the other tests, is read-only and lacks
// SQLTablesW.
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
