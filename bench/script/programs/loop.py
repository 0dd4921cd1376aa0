s = 0
for i in range(1, @N@ + 1):
    s = s + (i % 7)
