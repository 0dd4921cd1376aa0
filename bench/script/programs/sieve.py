def main():
    n = @N@
    flags = [False] * (n + 1)
    for i in range(2, n + 1):
        flags[i] = True
    i = 2
    while i * i <= n:
        if flags[i]:
            j = i * i
            while j <= n:
                flags[j] = False
                j = j + i
        i = i + 1
    count = 0
    for i in range(2, n + 1):
        if flags[i]:
            count = count + 1
    return count
main()
