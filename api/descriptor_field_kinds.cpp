// ODBC's descriptor fields by the kind of value they take.  On the first
// interface the kinds only document why none of them can travel (every one
// is refused); reading a field through the extension brings it back at the
// width of its type.
#include "descriptor_field_kinds.h"

#include "value_tables.h"

namespace {

// By the width of their value: SQLSMALLINT, SQLINTEGER, SQLLEN, SQLULEN.
const SQLSMALLINT SmallIntFields[] = {
    SQL_DESC_ALLOC_TYPE, SQL_DESC_COUNT, SQL_DESC_CONCISE_TYPE, SQL_DESC_DATETIME_INTERVAL_CODE,
    SQL_DESC_FIXED_PREC_SCALE, SQL_DESC_NULLABLE, SQL_DESC_PARAMETER_TYPE, SQL_DESC_PRECISION, SQL_DESC_ROWVER,
    SQL_DESC_SCALE, SQL_DESC_SEARCHABLE, SQL_DESC_TYPE, SQL_DESC_UNNAMED, SQL_DESC_UNSIGNED, SQL_DESC_UPDATABLE,
    SQL_DESC_MAXIMUM_SCALE, SQL_DESC_MINIMUM_SCALE,
};
const SQLSMALLINT Integer32Fields[] = {
    SQL_DESC_BIND_TYPE, SQL_DESC_AUTO_UNIQUE_VALUE, SQL_DESC_CASE_SENSITIVE, SQL_DESC_DATETIME_INTERVAL_PRECISION,
    SQL_DESC_NUM_PREC_RADIX,
};
const SQLSMALLINT LengthFields[] = {SQL_DESC_DISPLAY_SIZE, SQL_DESC_OCTET_LENGTH};
const SQLSMALLINT UnsignedLengthFields[] = {SQL_DESC_ARRAY_SIZE, SQL_DESC_LENGTH};

const SQLSMALLINT IntegerFields[] = {
    SQL_DESC_ALLOC_TYPE, SQL_DESC_ARRAY_SIZE, SQL_DESC_BIND_TYPE, SQL_DESC_COUNT,
    SQL_DESC_AUTO_UNIQUE_VALUE, SQL_DESC_CASE_SENSITIVE, SQL_DESC_CONCISE_TYPE,
    SQL_DESC_DATETIME_INTERVAL_CODE, SQL_DESC_DATETIME_INTERVAL_PRECISION, SQL_DESC_DISPLAY_SIZE,
    SQL_DESC_FIXED_PREC_SCALE, SQL_DESC_LENGTH, SQL_DESC_NULLABLE, SQL_DESC_NUM_PREC_RADIX,
    SQL_DESC_OCTET_LENGTH, SQL_DESC_PARAMETER_TYPE, SQL_DESC_PRECISION, SQL_DESC_ROWVER, SQL_DESC_SCALE,
    SQL_DESC_SEARCHABLE, SQL_DESC_TYPE, SQL_DESC_UNNAMED, SQL_DESC_UNSIGNED, SQL_DESC_UPDATABLE,
    SQL_DESC_MAXIMUM_SCALE, SQL_DESC_MINIMUM_SCALE,
};

const SQLSMALLINT PointerFields[] = {
    SQL_DESC_ARRAY_STATUS_PTR, SQL_DESC_BIND_OFFSET_PTR, SQL_DESC_ROWS_PROCESSED_PTR,
    SQL_DESC_DATA_PTR, SQL_DESC_INDICATOR_PTR, SQL_DESC_OCTET_LENGTH_PTR,
};

// SQL_DESC_MIME_TYPE (ODBC 3.8) is not in every header.
const SQLSMALLINT DescMimeType = 36;

const SQLSMALLINT StringFields[] = {
    SQL_DESC_BASE_COLUMN_NAME, SQL_DESC_BASE_TABLE_NAME, SQL_DESC_CATALOG_NAME, SQL_DESC_LABEL,
    SQL_DESC_LITERAL_PREFIX, SQL_DESC_LITERAL_SUFFIX, SQL_DESC_LOCAL_TYPE_NAME, SQL_DESC_NAME,
    SQL_DESC_SCHEMA_NAME, SQL_DESC_TABLE_NAME, SQL_DESC_TYPE_NAME, DescMimeType,
};

}  // namespace

bool IsOdbcDescriptorField(SQLSMALLINT fieldIdentifier) {
    return TableHolds(IntegerFields, fieldIdentifier) || TableHolds(PointerFields, fieldIdentifier) ||
           TableHolds(StringFields, fieldIdentifier);
}

DescriptorFieldType DescriptorFieldTypeOf(SQLSMALLINT fieldIdentifier) {
    if (TableHolds(SmallIntFields, fieldIdentifier)) return DescriptorFieldType::SmallInt;
    if (TableHolds(Integer32Fields, fieldIdentifier)) return DescriptorFieldType::Integer;
    if (TableHolds(LengthFields, fieldIdentifier)) return DescriptorFieldType::Length;
    if (TableHolds(UnsignedLengthFields, fieldIdentifier)) return DescriptorFieldType::UnsignedLength;
    if (TableHolds(PointerFields, fieldIdentifier)) return DescriptorFieldType::Pointer;
    if (TableHolds(StringFields, fieldIdentifier)) return DescriptorFieldType::Text;
    return DescriptorFieldType::DriverDefined;
}
