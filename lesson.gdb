# Watch the two streets of main.cpp in gdb:
#
#     gdb -q -x lesson.gdb build/scope-lesson-debug
#
# and type a street name when the lesson asks for one. gdb stops three
# times: before the read, just after it, and past the inner block's closing
# brace. At each stop it shows where the program is, every street alive
# there, and the one the name street means.

set pagination off
set confirm off
set filename-display basename

# gdb's messages about setting breakpoints and finding threads are kept
# quiet; each stop still says where it is. The lines to stop at are found
# by what they say, not by their numbers, so that the walkthrough still
# works when lines are added to main.cpp.
python
def quietly(command):
    gdb.execute(command, to_string=True)

source = gdb.lookup_global_symbol("main").symtab.fullname()
with open(source) as f:
    lines = f.read().splitlines()
for code in ("std::cin >> street;", "std::cout << street"):
    number = next(n for n, text in enumerate(lines, 1) if code in text)
    quietly(f"break {source}:{number}")
quietly("run")
end

echo \n=== 1. In the inner block, before the read ===\n
echo info locals, every variable alive here, innermost block first:\n
info locals
echo print street, the one the name means here:\n
print street

# Let the read run to its end and stop where it returns to, which is the
# instruction after the call on the read's line.
python
frame = gdb.selected_frame()
code = frame.architecture().disassemble(frame.pc(), count=32)
call = next(i for i, instruction in enumerate(code) if instruction["asm"].startswith("call"))
quietly(f"tbreak *{code[call + 1]['addr']}")
end
continue

echo \n=== 2. Just after the read, before the inner block's closing brace runs ===\n
echo info locals:\n
info locals
echo print street:\n
print street

continue

echo \n=== 3. Past the inner block's closing brace ===\n
echo info locals:\n
info locals
echo print street:\n
print street

continue
