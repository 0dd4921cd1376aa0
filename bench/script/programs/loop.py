def main():
    s = 0
    for i in range(1, @N@ + 1):
        s = s + (i % 7)
    return s
main()
