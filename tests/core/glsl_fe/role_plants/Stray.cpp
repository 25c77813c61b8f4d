// A source file at the top of the front end, where none belongs.
