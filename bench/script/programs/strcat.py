def main():
    s = ''
    for i in range(1, @N@ + 1):
        s = s + 'x'
    return s
main()
