# Watch the two streets of main.cpp in the debugger:
#
#     gdb -q -x lesson.gdb build/scope-lesson-debug
#
# and type a street name when the lesson asks for one.

set pagination off
set confirm off

# Stop where the word is read and where the outer street is written. The
# lines are found by what they say, not by their numbers, so that the
# walkthrough still works when lines are added to main.cpp.
python
source = gdb.lookup_global_symbol("main").symtab.fullname()
with open(source) as f:
    lines = f.read().splitlines()
for code in ("std::cin >> street;", "std::cout << street"):
    number = next(n for n, text in enumerate(lines, 1) if code in text)
    gdb.execute(f"break {source}:{number}")
end

run

echo \n=== In the inner block, before the read: both streets are alive ===\n
echo (info locals lists the inner block first)\n
info locals
echo (the name street means the inner one)\n
print street

# Step into the read itself and run it to its end: that stops the program
# the moment the word is in, still inside the inner block. The library has
# no line information, so step-mode is needed to stop inside it.
set step-mode on
step
set step-mode off
finish

echo \n=== Just after the word is read: the inner street holds it ===\n
info locals
print street

continue

echo \n=== Past the inner block's closing brace: only the outer street is left ===\n
info locals
print street

continue
