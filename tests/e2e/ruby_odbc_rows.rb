# Reads the rows of one query through ruby-odbc and prints them as JSON: {"columns": [...], "rows": [...]}.
# Usage: ruby ruby_odbc_rows.rb CONNECTION-STRING SQL [run|prepare]
require 'json'
require 'odbc'

conn_str, sql, mode = ARGV
db = ODBC::Database.new
db.drvconnect(conn_str)
stmt = mode == 'prepare' ? db.prepare(sql).tap(&:execute) : db.run(sql)
columns = stmt.columns(true).map(&:name)
rows = []
while (row = stmt.fetch)
  rows << row
end
stmt.drop
db.disconnect
puts JSON.generate({ 'columns' => columns, 'rows' => rows })
